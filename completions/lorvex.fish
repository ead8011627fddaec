# fish completion for lorvex.
#
# Options take one dash (fish's "old-style" options): -f, -root, -dry.

# The tags of the items in the lists that -f names, read from what the
# display prints for the whole document, as a dry run, so that completing
# writes no file. The value is a list separated by commas, each tag maybe
# negated by "-": the last one is completed, after what comes before it.
function __lorvex_tags
    set -l words (commandline -opc)
    set -l args -dry -root all
    set -l i 2
    while test $i -le (count $words)
        switch $words[$i]
            case -f --f
                set i (math $i + 1)
                test $i -le (count $words); and set args -dry -root all -f $words[$i]
            case '-f=*' '--f=*'
                set args -dry -root all -f (string replace -r -- '^--?f=' '' $words[$i])
        end
        set i (math $i + 1)
    end
    set -l before (string match -r -- '^(?:.*,)?-?' (commandline -ct))
    $words[1] $args 2>/dev/null </dev/null |
        sed -n 's/^ *tags: //p' |
        sed -e "s/^'\(.*\)'\$/\1/" -e "s/''/'/g" -e 's/^"\(.*\)"$/\1/' |
        tr ',' '\n' | sed -e 's/^ *//' -e 's/ *$//' -e '/^$/d' | sort -u |
        string replace -r -- '^' "$before"
end

complete -c lorvex -f

complete -c lorvex -o f -r -F -d 'List file, or directory of list files (root.yaml first)'
complete -c lorvex -o g -r -F -d 'List file to merge into the first target'
complete -c lorvex -o root -x -a 'all todo scheduled done' -d 'What to print'
complete -c lorvex -o tags -x -a '(__lorvex_tags)' -d 'Comma-separated tags to keep, -tag to drop'
complete -c lorvex -o search -x -d 'Case-insensitive text to search for'
complete -c lorvex -o e -d 'Edit the todo lists in vim'
complete -c lorvex -o dry -d 'Dry run: write no list file'
complete -c lorvex -o h -d 'Show the usage listing'
# A negated tag begins with "-", which fish would take for an option.
complete -c lorvex -n 'string match -q -r -- "^--?tags\$" (commandline -opc)[-1]' -x -a '(__lorvex_tags)'
