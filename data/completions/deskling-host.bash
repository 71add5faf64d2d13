# bash completion for deskling-host: its options, and common sizes for --virtual-display.
_deskling_host() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --virtual-display)
            mapfile -t COMPREPLY < <(compgen -W "1280x800 1920x1080 2560x1440" -- "$cur")
            return ;;
        --port)
            return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "--headless --json --port --virtual-display
        --show-pairing --reset-pairing --help --version" -- "$cur")
}
complete -F _deskling_host deskling-host
