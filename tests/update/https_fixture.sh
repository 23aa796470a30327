#!/usr/bin/env bash
# CTest fixture: start|stop the updater's scripted HTTPS server in the given state folder.
set -euo pipefail
action=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)

stop() {
  if [ -f "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
}

case "$action" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    cd "$dir"
    # A private CA and a server certificate for IP 127.0.0.1 only.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Updater Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile server.ext 2>/dev/null
    python3 "$here/https_test_server.py" "$dir" server.pem server.key > server.out 2> server.err &
    echo $! > server.pid
    for _ in $(seq 100); do
      if grep -q '^port ' server.out 2>/dev/null; then
        read -r _ https proxy < server.out
        echo "$https" > https.port
        echo "$proxy" > proxy.port
        exit 0
      fi
      kill -0 "$(cat server.pid)" 2>/dev/null || break
      sleep 0.1
    done
    echo "updater test server did not start:" >&2
    cat server.err >&2 || true
    stop
    exit 1
    ;;
  stop)
    stop
    ;;
esac
