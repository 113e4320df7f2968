# Prints bench/breakdown's table from its runs file, one line per run:
#   label <TAB> start_clock <TAB> end_clock <TAB> log file
# (clocks "HH:MM:SS.mmm" by the local clock, as the log stamps its lines).
# Each log line's time since the line before it is counted to the phase
# that the line ends: "administrator: yes" ends the start-up, "payloads
# extracted" the process scan, extraction and digests, and so on. The time
# before the log's first line is the process start; the time after
# "exit code" is the process's end. Medians over the runs of each label.
BEGIN {
  FS = "\t"
  nphases = split("launch startup checks prepare first_row rows registration runtime plugin_keys " \
                  "journal records exit other end total", phases, " ")
  title["launch"] = "process start to the log's first line"
  title["startup"] = "start-up to the administrator check"
  title["checks"] = "checks (version, free space)"
  title["prepare"] = "process scan, extraction, digests"
  title["first_row"] = "first row (folder, journal, intents)"
  title["rows"] = "other rows (copy, flush, keep, rename)"
  title["registration"] = "control registration"
  title["runtime"] = "runtime package check"
  title["plugin_keys"] = "plug-in keys"
  title["journal"] = "journal commit and removal"
  title["records"] = "product records"
  title["exit"] = "to the exit code line"
  title["other"] = "other lines"
  title["end"] = "exit code line to process end"
  title["total"] = "total (driver's start to end)"
}

function ms(clock,    p) {  # "HH:MM:SS.mmm" -> ms of the day
  split(clock, p, /[:.]/)
  return ((p[1] * 60 + p[2]) * 60 + p[3]) * 1000 + p[4]
}

function phase_of(text) {
  if (text ~ /^(log opened|command line|options|system):/) return "startup"
  if (text ~ /^administrator:/) return "startup"
  if (text ~ /^(installed version|free space)/) return "checks"
  if (text ~ /^payloads extracted/) return "prepare"
  if (text ~ /: (installed|kept,|skipped,)/) return rows_seen++ ? "rows" : "first_row"
  if (text ~ /: (registered|registration failed)$/) return "registration"
  if (text ~ /the runtime is present/) return "runtime"
  if (text ~ /^browser plug-in keys/) return "plugin_keys"
  if (text ~ /^rollback/) return "journal"
  if (text ~ /^product recorded/) return "records"
  if (text ~ /^exit code/) return "exit"
  return "other"
}

function add(label, phase, value) {
  if (!((label, phase) in list)) list[label, phase] = ""
  list[label, phase] = list[label, phase] " " value
}

function median(label, phase,    v, n, i, j, t) {
  n = split(list[label, phase], v, " ")
  if (n == 0) return ""
  for (i = 2; i <= n; ++i) {
    t = v[i] + 0
    for (j = i - 1; j >= 1 && v[j] + 0 > t; --j) v[j + 1] = v[j]
    v[j + 1] = t
  }
  return n % 2 ? v[(n + 1) / 2] + 0 : (v[n / 2] + v[n / 2 + 1]) / 2
}

{
  label = $1; start = ms($2); end = ms($3); file = $4
  if (!(label in seen)) { seen[label] = 1; labels[++nlabels] = label }
  runs[label]++
  delete spent
  rows_seen = 0
  last = start
  while ((getline line < file) > 0) {
    sub(/\r$/, "", line)
    # "YYYY-MM-DD HH:MM:SS.mmm [pid] text"
    if (line !~ /^[0-9]+-[0-9]+-[0-9]+ [0-9:.]+ /) continue
    clock = substr(line, index(line, " ") + 1)
    text = substr(clock, index(clock, " ") + 1)
    sub(/^\[[0-9]+\] /, "", text)
    clock = substr(clock, 1, index(clock, " ") - 1)
    now = ms(clock)
    phase = last == start ? "launch" : phase_of(text)
    # The first line's own phase starts at the process start.
    if (last == start) { spent["launch"] += now - last; last = now; continue }
    spent[phase] += now - last
    last = now
  }
  close(file)
  spent["end"] += end - last
  spent["total"] = end - start
  for (p = 1; p <= nphases; ++p) add(label, phases[p], spent[phases[p]] + 0)
}

END {
  printf "%-40s", "median ms of the quiet runs"
  for (l = 1; l <= nlabels; ++l) printf " %10s", labels[l]
  printf "\n"
  for (p = 1; p <= nphases; ++p) {
    phase = phases[p]
    printf "%-40s", title[phase]
    for (l = 1; l <= nlabels; ++l) printf " %10s", median(labels[l], phase)
    printf "\n"
  }
  printf "%-40s", "runs"
  for (l = 1; l <= nlabels; ++l) printf " %10s", runs[labels[l]]
  printf "\n"
  print "The phases add up to the total only run by run: each column is a median of its own."
}
