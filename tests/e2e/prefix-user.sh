# Sourced by the wrappers that write into the test prefix user's profile:
# sets user, home (the profile folder) and desktop (a plain folder) for the
# prefix named by AV_WINEPREFIX.
user=
for home in "$AV_WINEPREFIX"/drive_c/users/*; do
  case $(basename "$home") in Public|Default) ;; *) user=$(basename "$home") ;; esac
done
[ -n "$user" ] || { echo "no user folder in $AV_WINEPREFIX"; exit 1; }
home="$AV_WINEPREFIX/drive_c/users/$user"
desktop="$home/Desktop"
[ -d "$desktop" ] && [ ! -L "$desktop" ] || { echo "$desktop is not a plain folder"; exit 1; }
