#!/bin/sh
# Checks that the format core is memory only: no object of it calls a
# function of the I/O layer, nor a call of the C library that touches
# files, the console, the environment or the process.
#
#   check_core.sh <libcard_core.a> <libcard_io.a> [nm]
core=$1 io=$2 nm=${3:-nm}
export LC_ALL=C

command -v "$nm" >/dev/null || { echo "no $nm"; exit 1; }
# What the core needs from elsewhere, one name a line.
needed=$("$nm" --undefined-only --format=posix "$core" | awk 'NF >= 2 && $2 == "U" { print $1 }' | sort -u) || exit 1
[ -n "$needed" ] || { echo "nothing read from $core"; exit 1; }
# What the I/O layer defines.
io_defined=$("$nm" --defined-only --format=posix "$io" | awk 'NF >= 2 && $2 ~ /^[TtWDdBbRrVv]$/ { print $1 }' | sort -u) || exit 1
[ -n "$io_defined" ] || { echo "nothing read from $io"; exit 1; }

status=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$needed" >"$work/needed"
printf '%s\n' "$io_defined" >"$work/io"
from_io=$(comm -12 "$work/needed" "$work/io")
if [ -n "$from_io" ]; then
    echo "the core calls the I/O layer:"
    printf '%s\n' "$from_io" | sed 's/^/  /'
    status=1
fi

# Calls of the C library and the system that the core has no use for.
system_calls='^(open|open64|openat|openat64|creat|read|pread|pread64|write|pwrite|pwrite64|close|lseek|lseek64|fsync|fdatasync|ftruncate|stat|stat64|fstat|fstat64|lstat|lstat64|fstatat|access|unlink|unlinkat|rename|renameat|link|linkat|symlink|mkdir|mkdirat|rmdir|opendir|fdopendir|readdir|readdir64|closedir|chdir|getcwd|fopen|fopen64|fdopen|freopen|fclose|fread|fwrite|fputs|fputc|putc|puts|putchar|printf|fprintf|vprintf|vfprintf|dprintf|fflush|fgets|fgetc|getc|getchar|scanf|fscanf|perror|setvbuf|isatty|getenv|setenv|system|fork|vfork|execv|execve|execvp|_exit|exit|abort|signal|sigaction|raise|kill|getpid|time|clock_gettime|gettimeofday|nanosleep|usleep|sleep|poll|select|mmap|munmap|dup|dup2|pipe|ioctl|fcntl|syscall|stdout|stderr|stdin)(@.*)?$'
system=$(printf '%s\n' "$needed" | grep -E "$system_calls")
if [ -n "$system" ]; then
    echo "the core calls the system:"
    printf '%s\n' "$system" | sed 's/^/  /'
    status=1
fi
exit $status
