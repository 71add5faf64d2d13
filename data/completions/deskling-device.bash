# bash completion for deskling-device: its options, folders for --save and files for --input.
_deskling_device() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --save)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --input)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --code | --qr | --host | --port | --host-id | --service-name | --browse-timeout | \
            --name | --size | --frames | --seconds | --ack-delay)
            return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "--code --qr --host --port --host-id --service-name
        --browse-timeout --name --size --frames --seconds --no-ack --ack-delay --save --input
        --json --help" -- "$cur")
}
complete -F _deskling_device deskling-device
