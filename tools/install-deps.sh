#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Sorvanta.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Another package manager (an unattended upgrade, a second install) may hold
# the package system's locks. Each apt-get step waits for them within a guard
# (INSTALL_LOCK_GUARD seconds, 600 by default), saying which process holds
# them; past the guard it stops with that process named.
LOCK_GUARD=${INSTALL_LOCK_GUARD:-600}
LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# "PID (command) on LOCK" of a process holding one of the locks, or nothing:
# the system's own answer to "who holds a write lock on this file"
# (fcntl F_GETLK on the file opened for writing, the kind of lock apt and
# dpkg take), asked through perl, which every Debian system has.
lock_holder() {
  $SUDO perl -MFcntl -e '
    for my $f (@ARGV) {
      open(my $h, "+<", $f) or next;
      my $l = pack("s s x![q] q q i x![q]", F_WRLCK, 0, 0, 0, 0);
      fcntl($h, F_GETLK, $l) or next;
      my ($type, $whence, $start, $len, $pid) = unpack("s s x![q] q q i x![q]", $l);
      next if $type == F_UNLCK;
      my $comm = "?";
      if (open(my $c, "<", "/proc/$pid/comm")) { $comm = <$c>; chomp $comm; }
      print "$pid ($comm) on $f\n";
      exit 0;
    }' "${LOCKS[@]}"
}

wait_for_package_locks() {
  local holder said="" start=$SECONDS
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ "$said" != "$holder" ]; then
      echo "install-deps: waiting for another package manager: process $holder" >&2
      said=$holder
    fi
    if [ $((SECONDS - start)) -ge "$LOCK_GUARD" ]; then
      echo "install-deps: the package system is still locked after ${LOCK_GUARD} s by process $holder; stopped" >&2
      exit 1
    fi
    sleep 1
  done
}

apt_get() {
  wait_for_package_locks
  # apt's own wait covers a lock taken between the look above and its start.
  $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_GUARD" "$@"
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxkbcommon-dev \
  libtiff-dev zlib1g-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libjpeg-dev libpng-dev \
  libtiff-tools imagemagick netpbm libjpeg-turbo-progs giflib-tools \
  clang libclang-rt-dev \
  xvfb xauth x11-utils xdotool openbox desktop-file-utils libxcb1-dev fonts-dejavu-core fonts-ipafont-gothic qt6-qpa-plugins \
  >/dev/null
