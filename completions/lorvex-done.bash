# bash completion for lorvex-done                          -*- shell-script -*-

# The texts of the todo items of the lists that -f names (the last -f
# among the words before the cursor), one per line.
_lorvex_done_texts()
{
    local i file=
    local -a args=(-list)
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -f | --f)
                if [[ ${COMP_WORDS[i+1]} == = ]]; then
                    file=${COMP_WORDS[i+2]} && ((i += 2))
                else
                    file=${COMP_WORDS[i+1]} && ((i++))
                fi
                ;;
            -f=* | --f=*) file=${COMP_WORDS[i]#*=} ;;
        esac
    done
    [[ -n $file ]] && args+=(-f "$file")
    "${COMP_WORDS[0]}" "${args[@]}" 2>/dev/null </dev/null
}

_lorvex_done()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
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
        -dry | --dry | -list | --list)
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
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i+1]} == = ]]; then
            ((i += 2))
            continue
        fi
        case ${COMP_WORDS[i]} in
            -f | --f) ((i++)) ;;
            - | --)
                ((i++))
                break
                ;;
            -*) ;;
            *) break ;;
        esac
    done
    # The text is one word, right after the options.
    if ((i < COMP_CWORD)); then
        COMPREPLY=()
        return
    fi
    if [[ $cur == -* && ${COMP_WORDS[i-1]} != -- ]]; then
        COMPREPLY=($(compgen -W $'-f\n-dry\n-list\n-h' -- "$cur"))
        return
    fi
    # The text of an item, as one word: its blanks escaped.
    local text
    COMPREPLY=()
    for text in $(_lorvex_done_texts); do
        [[ $text == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$text")")
    done
}
complete -F _lorvex_done lorvex-done

# ex: filetype=sh
