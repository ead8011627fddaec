# bash completion for lorvex-sync                          -*- shell-script -*-

_lorvex_sync()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
    # A value joined with "=" arrives as separate words while "=" breaks
    # words ("-f" "=" "li"), as one word ("-f=li") when it does not.
    local opt=$prev value=$cur joined=
    if [[ $cur == = ]]; then
        value= joined=1
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        opt=${COMP_WORDS[COMP_CWORD-2]} joined=1
    elif [[ $cur == -*=* ]]; then
        opt=${cur%%=*} value=${cur#*=} joined=1
    fi

    local IFS=$'\n'
    case $opt in
        -f | --f)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$value"))
            return
            ;;
        -dry | --dry | -setup | --setup)
            if [[ -n $joined ]]; then
                COMPREPLY=($(compgen -W $'true\nfalse' -- "$value"))
                return
            fi
            ;;
    esac
    if [[ -n $joined ]]; then
        COMPREPLY=()
        return
    fi
    COMPREPLY=($(compgen -W $'-f\n-dry\n-setup\n-h' -- "$cur"))
}
complete -F _lorvex_sync lorvex-sync

# ex: filetype=sh
