#!/usr/bin/env bash
# signed-install.sh <installer.exe> <certificate.pem> <payload folder> <password file> <build folder>
# Checks an installer signed by the build: its Authenticode signature is made
# with SHA-256 and verifies against the certificate that signed it, a payload
# resource is unchanged by signing, the password shows in no build rule (it
# travels in its file), and the signed installer completes a first
# installation in the test prefix (AV_WINEPREFIX).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installer=$1 certificate=$2 payloads=$3 password_file=$4 build_dir=$5

verify=$(osslsigncode verify -in "$installer" -CAfile "$certificate" 2>&1) \
  || { echo "$verify"; echo "the signature does not verify"; exit 1; }
grep -q '^Message digest algorithm *: SHA256' <<<"$verify" \
  || { echo "$verify"; echo "not signed with SHA-256"; exit 1; }
echo "ok: signature verifies against $certificate, SHA-256"

wrestool -x --raw --type=AVFILES --name=133 "$installer" | cmp -s - "$payloads/Arventium.exe" \
  || { echo "payload 133 (Arventium.exe) differs after signing"; exit 1; }
echo "ok: payload 133 intact"

password=$(head -n 1 "$password_file")
if grep -rlsF --exclude-dir=wine --include='*.ninja' --include='*.make' --include=Makefile \
     -- "$password" "$build_dir"; then
  echo "the signing password is written in the build rules above"; exit 1
fi
echo "ok: password in no build rule"

exec "$here/first-install.sh" "$installer" "$payloads" "Program Files"
