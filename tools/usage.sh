# Shared by the shell scripts of tools/ (sourced, not run): `--help` or `-h` prints the script's
# opening comment and ends it, and a script refuses what it does not take, with status 2,
# before it builds, runs or writes anything.
#   take_options "$@"                  no arguments at all
#   take_options --options "-x|--y" "$@"   those options, and words that do not begin with -
usage_text() {
    sed -n '2,/^[^#]/p' "$0" | sed '/^[^#]/d; s/^# \{0,1\}//'
}
take_options() {
    local allowed="" words=0
    if [ "${1:-}" = --options ]; then
        allowed=$2 words=1
        shift 2
    fi
    local a
    for a in "$@"; do
        case "$a" in -h | --help)
            usage_text
            exit 0
            ;;
        esac
    done
    for a in "$@"; do
        if [ "$words" = 0 ]; then
            echo "$(basename "$0"): takes no arguments, found '$a' (--help says what it does)" >&2
            exit 2
        fi
        case "$a" in -*)
            if ! [[ "|$allowed|" == *"|$a|"* ]]; then
                echo "$(basename "$0"): unknown option '$a' (--help says what it does)" >&2
                exit 2
            fi
            ;;
        esac
    done
}
