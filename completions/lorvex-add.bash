# bash completion for lorvex-add                           -*- shell-script -*-

_lorvex_add()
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
        -details | --details | -tags | --tags | -schedule | --schedule)
            COMPREPLY=()
            return
            ;;
        -dry | --dry)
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
    # After the options come the words of the item's text.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i+1]} == = ]]; then
            ((i += 2))
            continue
        fi
        case ${COMP_WORDS[i]} in
            -f | --f | -details | --details | -tags | --tags | -schedule | --schedule) ((i++)) ;;
            -*) [[ ${COMP_WORDS[i]} == - || ${COMP_WORDS[i]} == -- ]] && { COMPREPLY=(); return; } ;;
            *) COMPREPLY=(); return ;;
        esac
    done
    COMPREPLY=($(compgen -W $'-f\n-details\n-tags\n-schedule\n-dry\n-h' -- "$cur"))
}
complete -F _lorvex_add lorvex-add

# ex: filetype=sh
