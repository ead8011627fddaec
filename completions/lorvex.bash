# bash completion for lorvex                               -*- shell-script -*-

# The tags of the items in the lists that -f names (its value, when given, is
# the first argument), one per line: read from what the display prints for
# the whole document, as a dry run, so that completing writes no file.
_lorvex_tags()
{
    local -a args=(-dry -root all)
    [[ -n $1 ]] && args+=(-f "$1")
    "${COMP_WORDS[0]}" "${args[@]}" 2>/dev/null </dev/null |
        sed -n 's/^ *tags: //p' |
        sed -e "s/^'\(.*\)'\$/\1/" -e "s/''/'/g" -e 's/^"\(.*\)"$/\1/' |
        tr ',' '\n' | sed -e 's/^ *//' -e 's/ *$//' -e '/^$/d' | sort -u
}

# The -f value among the words before the cursor, the last one given.
_lorvex_file()
{
    local i file=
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
    printf '%s' "$file"
}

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
        -tags | --tags)
            # A list of tags separated by commas, each maybe negated by "-":
            # complete the last one, keeping what comes before it.
            local before=${value%"${value##*,}"} piece=${value##*,} neg=
            [[ $piece == -* ]] && neg=- piece=${piece#-}
            local tag
            COMPREPLY=()
            for tag in $(_lorvex_tags "$(_lorvex_file)"); do
                [[ $tag == "$piece"* ]] && COMPREPLY+=("$before$neg$tag")
            done
            return
            ;;
        -search | --search)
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
