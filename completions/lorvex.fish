# fish completion for lorvex.
#
# Options take one dash (fish's "old-style" options): -f, -root, -dry.

complete -c lorvex -f

complete -c lorvex -o f -r -F -d 'List file, or directory of list files (root.yaml first)'
complete -c lorvex -o g -r -F -d 'List file to merge into the first target'
complete -c lorvex -o root -x -a 'all todo scheduled done' -d 'What to print'
complete -c lorvex -o tags -x -d 'Comma-separated tags to keep, -tag to drop'
complete -c lorvex -o search -x -d 'Case-insensitive text to search for'
complete -c lorvex -o e -d 'Edit the todo lists in vim'
complete -c lorvex -o dry -d 'Dry run: write no list file'
complete -c lorvex -o h -d 'Show the usage listing'
