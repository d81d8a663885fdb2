# Reads strace logs taken with -ttt -T -y (with or without -f) and prints one
# event a line, tab-separated:
#   F <time it ended> <path of the descriptor>   an fsync or fdatasync that succeeded
#   W <time it ended> <path of the descriptor>   a write or pwrite64 of some bytes
#   U <time it ended> <path>                     an unlink or unlinkat that succeeded
#   R <time it began> <from> <to>               a rename that succeeded
# Only files count: descriptors of pipes and sockets give no event.
# A call that strace shows in two parts (another thread ran in between) is put
# together from its "unfinished" and "resumed" lines.

# The quoted strings of a call's arguments, unescaped, into out[1..n].
function quoted(text, out,    n, s) {
  n = 0
  while (match(text, /"([^"\\]|\\.)*"/)) {
    s = substr(text, RSTART + 1, RLENGTH - 2)
    gsub(/\\"/, "\"", s)
    gsub(/\\\\/, "\\", s)
    out[++n] = s
    text = substr(text, RSTART + RLENGTH)
  }
  return n
}

function succeeded(text) { return text ~ /\) += 0( <[0-9.]+>)?$/ }

function wrote(text) { return text ~ /\) += [1-9][0-9]*( <[0-9.]+>)?$/ }

# The path that strace -y shows for the first argument, a descriptor; empty when
# it is no file.
function descriptor_path(call,    path) {
  if (!match(call, /^[a-z0-9]+\([0-9]+<[^>]*>/))
    return ""
  path = substr(call, RSTART, RLENGTH)
  sub(/^[a-z0-9]+\([0-9]+</, "", path)
  sub(/>$/, "", path)
  return path ~ /^\// ? path : ""
}

# unlinkat names its file relative to a folder descriptor unless the path is
# absolute.
function unlinked_path(name, call,    n, args, folder) {
  if (quoted(call, args) < 1)
    return ""
  if (name == "unlink" || args[1] ~ /^\//)
    return args[1]
  if (!match(call, /^unlinkat\([A-Z_0-9]+<[^>]*>/))
    return ""
  folder = substr(call, RSTART, RLENGTH)
  sub(/^unlinkat\([A-Z_0-9]+</, "", folder)
  sub(/>$/, "", folder)
  return folder "/" args[1]
}

function duration(text) {
  return match(text, /<[0-9.]+>$/) ? substr(text, RSTART + 1, RLENGTH - 2) + 0 : 0
}

# Prints the event of a whole call: name(args) = result <duration>.
function event(time, call,    name, path, n, args) {
  name = call
  sub(/\(.*/, "", name)
  if (name == "write" || name == "pwrite64") {
    path = descriptor_path(call)
    if (path != "" && wrote(call))
      printf "W\t%.6f\t%s\n", time + duration(call), path
    return
  }
  if (!succeeded(call))
    return
  if (name == "fsync" || name == "fdatasync") {
    path = descriptor_path(call)
    if (path != "")
      printf "F\t%.6f\t%s\n", time + duration(call), path
  } else if (name == "unlink" || name == "unlinkat") {
    path = unlinked_path(name, call)
    if (path != "")
      printf "U\t%.6f\t%s\n", time + duration(call), path
  } else if (name ~ /^rename/) {
    n = quoted(call, args)
    if (n >= 2)
      printf "R\t%.6f\t%s\t%s\n", time, args[1], args[2]
  }
}

{
  line = $0
  pid = "-"
  # strace pads a process id shorter than five digits with blanks.
  if (line ~ /^[0-9]+ +[0-9]+\.[0-9]+ /) {
    pid = line
    sub(/ .*/, "", pid)
    sub(/^[0-9]+ +/, "", line)
  }
  if (line !~ /^[0-9]+\.[0-9]+ /)
    next
  time = line
  sub(/ .*/, "", time)
  call = substr(line, length(time) + 2)
  time += 0
  if (call ~ / <unfinished \.\.\.>$/) {
    sub(/ <unfinished \.\.\.>$/, "", call)
    pending[pid] = call
    started[pid] = time
    next
  }
  if (call ~ /^<\.\.\. [a-z0-9]+ resumed>/) {
    if (!(pid in pending))
      next
    sub(/^<\.\.\. [a-z0-9]+ resumed>/, "", call)
    # The resumed line ends the call: its duration counts from the start.
    event(started[pid], pending[pid] call)
    delete pending[pid]
    next
  }
  event(time, call)
}
