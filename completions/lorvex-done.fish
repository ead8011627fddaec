# fish completion for lorvex-done.
#
# Options take one dash (fish's "old-style" options); the words after the
# options name an item of todo, completed from the texts that
# lorvex-done -list prints for the lists -f names.

function __lorvex_done_texts
    set -l words (commandline -opc)
    set -l args -list
    set -l i 2
    while test $i -le (count $words)
        switch $words[$i]
            case -f --f
                set i (math $i + 1)
                test $i -le (count $words); and set args -list -f $words[$i]
            case '-f=*' '--f=*'
                set args -list -f (string replace -r -- '^--?f=' '' $words[$i])
        end
        set i (math $i + 1)
    end
    $words[1] $args 2>/dev/null </dev/null
end

complete -c lorvex-done -f
complete -c lorvex-done -o f -r -F -d 'List file, or directory of list files'
complete -c lorvex-done -o dry -d 'Dry run: write no list file'
complete -c lorvex-done -o list -d 'Print the texts of the todo items'
complete -c lorvex-done -o h -d 'Show the usage listing'
complete -c lorvex-done -n 'not string match -q -- "-*" (commandline -ct)' -a '(__lorvex_done_texts)' -d 'Item of todo'
