# bash completion for lorvex                               -*- shell-script -*-

_lorvex()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}

    # The option whose value is being completed, if any. A value joined with
    # "=" arrives as separate words ("-root" "=" "sch") while "=" breaks
    # words, and as one word ("-root=sch") when it does not.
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
        -root | --root)
            COMPREPLY=($(compgen -W $'all\ntodo\nscheduled\ndone' -- "$value"))
            return
            ;;
        -f | --f | -g | --g)
            # -f takes a list file or a directory of them, -g a list file.
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$value"))
            return
            ;;
        -tags | --tags | -search | --search)
            COMPREPLY=()
            return
            ;;
        -e | --e | -dry | --dry)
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

    # Option parsing ends at the first word that is no option, at a lone "-"
    # and after "--"; nothing after that point is read.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i+1]} == = ]]; then
            ((i += 2))
            continue
        fi
        case ${COMP_WORDS[i]} in
            -f | --f | -g | --g | -root | --root | -tags | --tags | -search | --search)
                ((i++))
                ;;
            - | --)
                COMPREPLY=()
                return
                ;;
            -*) ;;
            *)
                COMPREPLY=()
                return
                ;;
        esac
    done

    COMPREPLY=($(compgen -W $'-f\n-g\n-root\n-tags\n-search\n-e\n-dry\n-h' -- "$cur"))
}
complete -F _lorvex lorvex

# ex: filetype=sh
