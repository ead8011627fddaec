# fish completion for lorvex-sync.
#
# Options take one dash (fish's "old-style" options); nothing follows them.

complete -c lorvex-sync -f
complete -c lorvex-sync -o f -r -F -d 'List file, or directory of list files, in a git work tree'
complete -c lorvex-sync -o dry -d 'Dry run: say what would be done and change nothing'
complete -c lorvex-sync -o setup -d 'Register the merge driver: git config --global, .gitattributes'
complete -c lorvex-sync -o h -d 'Show the usage listing'
