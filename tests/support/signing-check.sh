# What the checks of the publisher's signing scripts share, sourced by them:
# a failure counter and a throwaway key with a passphrase.

status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}

# throwaway_key KEY CERT [OPTION...]: a key with the passphrase in $passphrase
# and its self-signed certificate, each option passed to "openssl req".
throwaway_key() {
  local key="$1" cert="$2"
  shift 2
  passphrase="pass-$RANDOM-$RANDOM"
  openssl req -x509 -newkey rsa:2048 -passout "file:"<(printf '%s' "$passphrase") -days 7 \
    -subj "/CN=Stowlark test publisher" "$@" -keyout "$key" -out "$cert" 2>/dev/null
}
