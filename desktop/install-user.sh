#!/bin/sh
# Puts the Umlautix entries of the file managers into your own folders, so
# that selected text files can be converted from the file manager:
#
#   Open With > Umlautix           every file manager that reads desktop
#                                  entries (GNOME Files, Dolphin, Nemo, ...)
#   Scripts > Convert with Umlautix  GNOME Files (Nautilus) and Caja
#   Convert with Umlautix          the context menus of Nemo, Dolphin and
#                                  Thunar
#
# Usage:
#   install-user.sh [--build DIR | --umx PATH] [--uninstall]
#
#   --build DIR   use the umx and the icons of the build folder DIR
#   --umx PATH    the umx to run; by default the one installed beside this
#                 script, else the one on PATH
#   --uninstall   remove the entries again
#
# The entries name umx by its full path, as file managers often run with a
# PATH of their own.  Folders follow XDG_DATA_HOME and XDG_CONFIG_HOME
# (~/.local/share and ~/.config by default).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
script_name="Convert with Umlautix"
thunar_id=umlautix-convert

die() {
    echo "install-user.sh: $*" >&2
    exit 2
}

umx=
icons=
action=install
while [ $# -gt 0 ]; do
    case $1 in
    --build)
        [ $# -ge 2 ] || die "--build needs a folder"
        umx=$2/bin/umx
        icons=$2/share/icons/hicolor
        shift 2
        ;;
    --umx)
        [ $# -ge 2 ] || die "--umx needs a path"
        umx=$2
        shift 2
        ;;
    --uninstall)
        action=uninstall
        shift
        ;;
    -h | --help)
        sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'
        exit 0
        ;;
    *) die "unknown argument '$1' (see --help)" ;;
    esac
done

# Where each entry goes: source file, target, mode.
entries() {
    cat <<EOF
umlautix.desktop|$data/applications/umlautix.desktop|644
umlautix-script|$data/nautilus/scripts/$script_name|755
umlautix-script|$config/caja/scripts/$script_name|755
umlautix.nemo_action|$data/nemo/actions/umlautix.nemo_action|644
umlautix-servicemenu.desktop|$data/kio/servicemenus/umlautix-servicemenu.desktop|755
EOF
}

# uca.xml without our action.  Thunar writes every tag on a line of its own.
thunar_without_ours() {
    awk -v id="<unique-id>$thunar_id</unique-id>" '
        /<action>/ { block = $0 "\n"; inside = 1; next }
        inside {
            block = block $0 "\n"
            if ($0 ~ /<\/action>/) {
                if (index(block, id) == 0) printf "%s", block
                inside = 0
            }
            next
        }
        { print }
    ' "$1"
}

uninstall() {
    entries | while IFS='|' read -r _ target _; do rm -f "$target"; done
    rm -f "$data/icons/hicolor/32x32/apps/umlautix.png" "$data/icons/hicolor/16x16/apps/umlautix.png"
    uca=$config/Thunar/uca.xml
    if [ -f "$uca" ]; then
        thunar_without_ours "$uca" >"$uca.tmp" && mv "$uca.tmp" "$uca"
    fi
    echo "Removed the Umlautix entries."
}

if [ "$action" = uninstall ]; then
    uninstall
    exit 0
fi

# The umx to run: given, installed beside this script, or on PATH.
if [ -z "$umx" ]; then
    if [ -x "$here/../../../bin/umx" ]; then
        umx=$(cd "$here/../../../bin" && pwd)/umx
    else
        umx=$(command -v umx || true)
    fi
    [ -n "$umx" ] || die "no umx found: give --build DIR or --umx PATH"
fi
case $umx in
/*) ;;
*) umx=$(pwd)/$umx ;;
esac
[ -x "$umx" ] || die "'$umx' is not an executable umx"
umx=$(cd "$(dirname "$umx")" && pwd -P)/$(basename "$umx")
# The path goes into desktop entries, XML and shell text unquoted but for
# blanks: refuse what any of them would read otherwise.
nl='
'
case $umx in
*["\`\$\\'%&<>|"]* | *"$nl"*) die "the path '$umx' holds a character the entries cannot carry; install umx elsewhere" ;;
esac
case $umx in
*" "*) command="\"$umx\"" ;;
*) command=$umx ;;
esac
if [ -z "$icons" ] && [ -d "$here/../../icons/hicolor" ]; then
    icons=$(cd "$here/../../icons/hicolor" && pwd)
fi

# Prints an entry of this folder with umx named by its full path: the
# entries' "umx --gui" and the script's UMX=umx.
with_umx_path() { # source
    sed -e "s|umx --gui|$command --gui|" -e "s|^UMX=umx\$|UMX='$umx'|" "$here/$1"
}

put() { # source target mode
    mkdir -p "$(dirname "$2")"
    with_umx_path "$1" >"$2.tmp"
    chmod "$3" "$2.tmp"
    mv "$2.tmp" "$2"
    echo "  $2"
}

echo "Installing the Umlautix entries, running $umx:"
entries | while IFS='|' read -r source target mode; do put "$source" "$target" "$mode"; done

for size in 32x32 16x16; do
    if [ -n "$icons" ] && [ -f "$icons/$size/apps/umlautix.png" ]; then
        mkdir -p "$data/icons/hicolor/$size/apps"
        cp "$icons/$size/apps/umlautix.png" "$data/icons/hicolor/$size/apps/umlautix.png"
        echo "  $data/icons/hicolor/$size/apps/umlautix.png"
    fi
done

# Thunar keeps all custom actions in one file: ours is replaced or added.
uca=$config/Thunar/uca.xml
mkdir -p "$config/Thunar"
if [ ! -s "$uca" ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n</actions>\n' >"$uca"
fi
if grep -q '</actions>' "$uca"; then
    with_umx_path thunar-uca.xml >"$uca.action"
    thunar_without_ours "$uca" |
        awk -v action="$uca.action" '
            /<\/actions>/ && !done { while ((getline line < action) > 0) print line; done = 1 }
            { print }
        ' >"$uca.tmp"
    mv "$uca.tmp" "$uca"
    rm -f "$uca.action"
    echo "  $uca (the action \"$script_name\")"
else
    echo "  skipped $uca: it has no <actions> list to add to" >&2
fi

if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" || true
fi
echo "Done.  Restart Thunar (thunar -q) to see its new action."
