# fish completion for lorvex-add.
#
# Options take one dash (fish's "old-style" options); the words after the
# options are the item's text.

complete -c lorvex-add -f
complete -c lorvex-add -o f -r -F -d 'List file, or directory of list files (its root.yaml)'
complete -c lorvex-add -o details -x -d "The item's details"
complete -c lorvex-add -o tags -x -d "The item's tags, comma-separated"
complete -c lorvex-add -o schedule -x -d 'When it comes due: 72h, 2027-01-07T09, 0 9 * * 1-5'
complete -c lorvex-add -o dry -d 'Dry run: write no list file'
complete -c lorvex-add -o h -d 'Show the usage listing'
