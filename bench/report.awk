# Prints bench/run's table from two files:
#   sizes.tsv    arch, label, what (payload|floor|nsis|msi|ours), bytes
#   results.tsv  arch, label, kind, run (0 = warm-up), "ok=1 wall_ms=... cpu_ms=..."
# Variables: pacing (ms our installer waits on purpose), runs, busy (idle
# programs running during the rows labelled "busy", which run the sample
# size's installers).
BEGIN {
  FS = "\t"
  nkinds = split("floor floor_aligned nsis msi ours_window ours_quiet ours_update ours_after_older", kinds, " ")
  name["floor"] = "floor program"
  name["floor_aligned"] = "floor, aligned (b)"
  name["nsis"] = "NSIS /S"
  name["msi"] = "MSI msiexec /qn"
  name["ours_window"] = "ours, window, /S"
  name["ours_quiet"] = "ours, /QUIET (a)"
  name["ours_update"] = "ours, update (c)"
  name["ours_after_older"] = "ours, first (d)"
  exe["floor"] = "floor"; exe["floor_aligned"] = "floor_aligned"; exe["nsis"] = "nsis"; exe["msi"] = "msi"
  exe["ours_window"] = "ours"; exe["ours_quiet"] = "ours"; exe["ours_update"] = "ours"
  exe["ours_after_older"] = "ours"
  MiB = 1048576
}

FILENAME ~ /sizes\.tsv$/ { bytes[$1, $2, $3] = $4; next }

{
  if (!(($1, $2) in seen)) { seen[$1, $2] = 1; order[++ngroups] = $1 SUBSEP $2 }
  if ($4 == 0) next  # the warm-up
  n = split($5, pairs, " ")
  for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); f[kv[1]] = kv[2] }
  key = $1 SUBSEP $2 SUBSEP $3
  if (f["ok"] != 1 || f["exit"] != 0) { failed[key]++; next }
  good[key]++
  add(key, "wall", f["wall_ms"]); add(key, "cpu", f["cpu_ms"])
  add(key, "priv", f["peak_private"] / MiB); add(key, "ws", f["peak_ws"] / MiB)
  if (f["cpu_from"] == "sample") sampled_cpu++
  if (f["cpu_from"] == "none") no_cpu++
  counted++
  if (f["gpt_cpu_ms"] == f["own_cpu_ms"]) gpt_is_own++
}

function add(key, metric, value) { list[key, metric] = list[key, metric] " " value }

function sorted(key, metric, out,    n, i, j, t) {
  n = split(list[key, metric], out, " ")
  for (i = 2; i <= n; ++i) {
    t = out[i] + 0
    for (j = i - 1; j >= 1 && out[j] + 0 > t; --j) out[j + 1] = out[j]
    out[j + 1] = t
  }
  return n
}

function median(key, metric,    v, n) {
  n = sorted(key, metric, v)
  if (n == 0) return ""
  return n % 2 ? v[(n + 1) / 2] + 0 : (v[n / 2] + v[n / 2 + 1]) / 2
}

function spread(key, metric,    v, n) {
  n = sorted(key, metric, v)
  return n == 0 ? "" : v[n] - v[1]
}

function fmt(value, format) { return value == "" ? "-" : sprintf(format, value) }
function ratio(a, b) { return (a == "" || b == "" || b <= 0) ? "-" : sprintf("%.2fx", a / b) }
function verdict(holds) { return holds ? "holds" : "MISSED" }

function overhead_kib(arch, label, kind) {
  return (bytes[arch, label, exe[kind]] - bytes[arch, label, "payload"]) / 1024
}

function print_group(arch, label,    k, p, kind, peer, key, wall, cpu, net, nsis, w, q, u, b) {
  printf "\n== %s, %s: %.1f MiB in 15 files ==\n", arch,
         label == "sample" ? "the sample payloads" : label == "busy" ? "the sample payloads, " busy " idle programs running" : \
         "sample payloads + " substr(label, 4) " MiB",
         bytes[arch, label, "payload"] / MiB
  printf "%-18s %8s %7s %9s %7s %8s %9s %7s %12s %5s\n", "installer", "wall ms", "spread", "-pacing",
         "CPU ms", "CPU/wall", "priv MiB", "WS MiB", "exe-payload", "runs"
  for (k = 1; k <= nkinds; ++k) {
    kind = kinds[k]
    key = arch SUBSEP label SUBSEP kind
    wall = median(key, "wall"); cpu = median(key, "cpu")
    # Quiet mode has no pacing: its wall time is its own.
    net = (kind ~ /^ours/ && wall != "") ? (kind == "ours_window" ? wall - pacing : wall) : ""
    M[kind, "wall"] = wall; M[kind, "net"] = net; M[kind, "cpu"] = cpu
    M[kind, "priv"] = median(key, "priv"); M[kind, "ws"] = median(key, "ws")
    printf "%-18s %8s %7s %9s %7s %8s %9s %7s %8s KiB %2d/%d\n", name[kind], fmt(wall, "%.0f"),
           fmt(spread(key, "wall"), "%.0f"), fmt(net, "%.0f"), fmt(cpu, "%.0f"),
           (wall > 0 && cpu != "") ? sprintf("%.1f%%", 100 * cpu / wall) : "-",
           fmt(M[kind, "priv"], "%.1f"), fmt(M[kind, "ws"], "%.1f"),
           sprintf("%+.0f", overhead_kib(arch, label, kind)), good[key] + 0, good[key] + failed[key]
  }
  split("ours_window ours_quiet", ours, " ")
  split("nsis msi", peers, " ")
  printf "%-18s %8s %9s %7s %9s %7s\n", "ratios of ours", "wall", "-pacing", "CPU", "priv", "WS"
  for (k = 1; k <= 2; ++k) {
    for (p = 1; p <= 2; ++p) {
      kind = ours[k]; peer = peers[p]
      printf "%-18s %8s %9s %7s %9s %7s\n", (k == 1 ? "window" : "/QUIET") " / " (p == 1 ? "NSIS" : "MSI"),
             ratio(M[kind, "wall"], M[peer, "wall"]), ratio(M[kind, "net"], M[peer, "wall"]),
             ratio(M[kind, "cpu"], M[peer, "cpu"]), ratio(M[kind, "priv"], M[peer, "priv"]),
             ratio(M[kind, "ws"], M[peer, "ws"])
    }
  }
  nsis = M["nsis", "wall"]; w = "ours_window"; q = "ours_quiet"; u = "ours_update"
  # The update's baseline: the first installation after the same untimed
  # older run (d), or the plain one where (d) did not run.
  b = M["ours_after_older", "wall"] != "" ? "ours_after_older" : q
  # The faster peer at this size: the wall time to beat.
  fast = nsis; fast_name = "NSIS"
  if (M["msi", "wall"] != "" && (fast == "" || M["msi", "wall"] < fast)) { fast = M["msi", "wall"]; fast_name = "MSI" }
  # Kept for the summary table.
  S[arch, label, "nsis"] = nsis; S[arch, label, "msi"] = M["msi", "wall"]; S[arch, label, "floor"] = M["floor", "wall"]
  S[arch, label, "quiet"] = M[q, "wall"]; S[arch, label, "update"] = M[u, "wall"]
  S[arch, label, "update_base"] = M[b, "wall"]
  print "targets:"
  if (label == "sample" && M[q, "wall"] != "" && nsis != "")
    printf "  /QUIET wall %.0f ms <= 1.5 x NSIS wall = %.0f ms (%s): %s\n", M[q, "wall"], 1.5 * nsis,
           ratio(M[q, "wall"], nsis), verdict(M[q, "wall"] <= 1.5 * nsis)
  else if (label == "busy" && M[q, "wall"] != "" && S[arch, "sample", "quiet"] != "")
    printf "  /QUIET wall %.0f ms <= 1.3 x /QUIET wall with no idle programs = %.0f ms (%s): %s\n", M[q, "wall"],
           1.3 * S[arch, "sample", "quiet"], ratio(M[q, "wall"], S[arch, "sample", "quiet"]),
           verdict(M[q, "wall"] <= 1.3 * S[arch, "sample", "quiet"])
  else if (label != "sample" && label != "busy" && M[q, "wall"] != "" && fast != "")
    printf "  /QUIET wall %.0f ms <= faster peer (%s) wall %.0f ms: %s\n", M[q, "wall"], fast_name, fast,
           verdict(M[q, "wall"] <= fast)
  if (M[u, "wall"] != "" && M[b, "wall"] > 0)
    printf "  update /QUIET wall %.0f ms <= 1.15 x first installation %s wall = %.0f ms (%s; %s of (a)): %s\n",
           M[u, "wall"], b == q ? "(a)" : "(d)", 1.15 * M[b, "wall"], ratio(M[u, "wall"], M[b, "wall"]),
           ratio(M[u, "wall"], M[q, "wall"]), verdict(M[u, "wall"] <= 1.15 * M[b, "wall"])
  if (M[q, "cpu"] != "" && M["nsis", "cpu"] != "")
    printf "  /QUIET CPU %.0f ms <= NSIS CPU %.0f ms: %s\n", M[q, "cpu"], M["nsis", "cpu"],
           verdict(M[q, "cpu"] <= M["nsis", "cpu"])
  if (M[w, "net"] != "" && nsis != "")
    printf "  (window) wall-pacing %.0f ms, %s of NSIS wall %.0f ms\n", M[w, "net"], ratio(M[w, "net"], nsis), nsis
  printf "  executable overhead %.0f KiB <= 512 KiB: %s\n", overhead_kib(arch, label, q),
         verdict(overhead_kib(arch, label, q) <= 512)
  if (label == "sample") base_priv[arch] = M[q, "priv"]
  if (label == "pad200") top_priv[arch] = M[q, "priv"]
}

END {
  for (g = 1; g <= ngroups; ++g) {
    split(order[g], parts, SUBSEP)
    print_group(parts[1], parts[2])
  }
  print_summary()
  print ""
  for (arch in base_priv) {
    if (!(arch in top_priv) || base_priv[arch] == "" || top_priv[arch] == "") continue
    printf "target (%s): /QUIET peak private bytes with 200 MiB more payload %.1f MiB <= 1.1 x sample %.1f MiB = %.1f MiB: %s\n",
           arch, top_priv[arch], base_priv[arch], 1.1 * base_priv[arch],
           verdict(top_priv[arch] <= 1.1 * base_priv[arch])
  }
  print "(a) see the /QUIET note above."
  print "(c) ours with /QUIET over an older version installed before each run (see the note above); not in the ratios."
  print "(b) the floor linked with -Wl,--file-alignment,4096: Wine maps its sections from the file instead of"
  print "    copying the whole image, payload resources included, into private memory."
  print "(d) ours with /QUIET, a first installation after the older version was installed and removed again, untimed:"
  print "    the update's baseline (update / first), as what ran just before moves a run's time on these machines."
  print "Figures are medians of the runs counted in \"runs\"; spread is max - min. -pacing: our wall time minus"
  print "the pacing (quiet mode has none: its column is its wall time). exe-payload: the executable's (or"
  print "package's) size minus the payload files' bytes."
  print "priv: peak private bytes (PeakPagefileUsage), WS: peak working set, both GetProcessMemoryInfo sampled"
  print "every 10 ms. CPU: user + kernel time of the installer's process, from the kernel (/proc/<pid>/stat of"
  print "its Linux process, 10 ms ticks): GetProcessTimes on it gave the driver's own times in " gpt_is_own + 0 " of " counted + 0
  print "runs (Wine 8 answers with the calling process's times)."
  if (sampled_cpu) print "In " sampled_cpu " runs CPU is the last sample before the exit (the process was gone when read)."
  if (no_cpu) print "In " no_cpu " runs the process's Linux side was not found: CPU 0."
}

# Both builds side by side, one line per payload (the peers' figures are the
# 64-bit build's run of them, the i686 ones in brackets where they ran).
function print_summary(    g, parts, labels, nlabels, label, seen_label, l, x, i, first) {
  nlabels = 0
  for (g = 1; g <= ngroups; ++g) {
    split(order[g], parts, SUBSEP)
    if (!(parts[2] in seen_label)) { seen_label[parts[2]] = 1; labels[++nlabels] = parts[2] }
  }
  print ""
  print "| payload | NSIS /S | MSI /qn | floor | ours /QUIET x86_64 | ours /QUIET i686 (shipped) | update / first x86_64 | update / first i686 |"
  print "|---|---|---|---|---|---|---|---|"
  for (l = 1; l <= nlabels; ++l) {
    label = labels[l]
    x = "x86_64"; i = "i686"
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n",
           label == "sample" ? "sample" : label == "busy" ? "sample, " busy " idle programs" : "+" substr(label, 4) " MiB",
           both(x, i, label, "nsis"), both(x, i, label, "msi"), both(x, i, label, "floor"),
           ours_cell(x, label), ours_cell(i, label),
           ratio(S[x, label, "update"], S[x, label, "update_base"]), ratio(S[i, label, "update"], S[i, label, "update_base"])
  }
}

function both(x, i, label, what) {
  return fmt(S[x, label, what], "%.0f ms") (S[i, label, what] != "" ? " (" fmt(S[i, label, what], "%.0f") ")" : "")
}

# Our quiet time, with its ratio to what its target compares it with.
function ours_cell(arch, label,    q) {
  q = S[arch, label, "quiet"]
  if (q == "") return "-"
  if (label == "sample") return sprintf("%.0f ms (%s NSIS)", q, ratio(q, S[arch, label, "nsis"]))
  if (label == "busy") return sprintf("%.0f ms (%s no idle programs)", q, ratio(q, S[arch, "sample", "quiet"]))
  return sprintf("%.0f ms (%s MSI)", q, ratio(q, S[arch, label, "msi"]))
}
