#!/bin/sh
# dravon: members of the group dravon run the copy that carries the capability cap_net_raw;
# everyone else runs the same program without it, which says what a scan is missing.
if [ -x /usr/libexec/dravon/dravon-capture ]; then
    exec /usr/libexec/dravon/dravon-capture "$@"
fi
exec /usr/libexec/dravon/dravon "$@"
