"""Cost of a running process from /proc, and the benchmark's table, CSV files and chart."""

import csv
import os
import statistics
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime and stime, all threads


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    """The processes that descend from pid, found through their parents in /proc (the kernel here has
    no /proc/PID/task/TID/children)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue  # ended meanwhile
            children.setdefault(parent, []).append(int(entry))
    found, pending = [], list(children.get(pid, []))
    while pending:
        child = pending.pop()
        found.append(child)
        pending.extend(children.get(child, []))
    return found


def is_alive(pid):
    """Whether the process exists and has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def process_cost(pid, seconds):
    """CPU (% of one core) over the next `seconds`, peak RSS and peak PSS (MiB) of a running process
    together with the processes it started (our media helper): the CPU of all of them, the sum of their
    peak RSS, and the peak of their PSS added up at each look. A process that starts meanwhile counts
    with all its CPU."""
    start_cpu, end_cpu, peak_rss, peak_pss = {}, {}, {}, 0
    start = time.monotonic()
    first_look = True
    while True:
        pss = 0
        for process in [pid] + descendants(pid):
            try:
                cpu = cpu_seconds(process)
                peak_rss[process] = status_kib(process, "VmHWM")
                pss += pss_kib(process)
            except OSError:
                continue  # ended meanwhile: what it used until the last look stays counted
            start_cpu.setdefault(process, cpu if first_look else 0.0)
            end_cpu[process] = cpu
        peak_pss = max(peak_pss, pss)
        first_look = False
        elapsed = time.monotonic() - start
        if elapsed >= seconds:
            break
        time.sleep(0.25)
    cpu = sum(end_cpu[p] - start_cpu[p] for p in end_cpu) / elapsed * 100
    return cpu, sum(peak_rss.values()) / 1024, peak_pss / 1024


FIGURE_ORDER = ["launch to window", "open dialog", "open", "play to sound", "start to sound", "cold", "CPU",
                "peak RSS", "peak PSS", "picture lateness", "sound to picture", "pictures dropped"]
PICTURE_TIMING = ("picture lateness", "sound to picture")


def figure_rank(figure):
    return next((i for i, prefix in enumerate(FIGURE_ORDER) if figure.startswith(prefix)), len(FIGURE_ORDER))


def summarise(samples, ours, peers):
    """Rows of figure, per player (median, min, max, n), and ours' median ratio to the best peer per run."""
    figures = sorted(dict.fromkeys(s[0] for s in samples), key=figure_rank)
    rows = []
    for figure in figures:
        values = {}
        per_run = {}
        for fig, player, run, value in samples:
            if fig == figure:
                values.setdefault(player, []).append(value)
                per_run.setdefault(run, {})[player] = value
        stats = {p: (statistics.median(v), min(v), max(v), len(v)) for p, v in values.items()}
        ratios = []
        for run_values in per_run.values():
            peer_values = [run_values[p] for p in peers if p in run_values]
            # A ratio means nothing where a figure is at or below zero (a sound that the null sink
            # rendered ahead of its clock).
            if ours in run_values and run_values[ours] > 0 and peer_values and min(peer_values) > 0:
                ratios.append(run_values[ours] / min(peer_values))
        rows.append((figure, stats, statistics.median(ratios) if ratios else None))
    return rows


# How much slower a figure of ours may be than the baseline build's and still count as no slower: the
# larger of a share and an amount (times, and the lateness of pictures); CPU while playing may be no
# higher at all. Pictures dropped may be more by the share or by one picture; the offset between sound
# and picture may be further from zero by the share or the amount, and its goal is within SYNC_GOAL.
TIME_TOLERANCE = (0.05, 2.0)
DROPPED_TOLERANCE = (0.05, 1)
SYNC_GOAL = 40.0


def format_table(rows, ours, peers, baseline=None):
    players = [ours] + ([baseline] if baseline else []) + peers
    header = ["figure"] + players + (["ours / best peer"] if peers else [])
    lines = [header]
    for figure, stats, ratio in rows:
        cells = [figure] + [format_stats(stats[player]) if player in stats else "–" for player in players]
        if peers:
            cells.append(f"{ratio:.2f}" if ratio is not None else "–")
        lines.append(cells)
    return markdown(lines)


def format_stats(stats):
    median, low, high, _ = stats
    return f"{median:.0f} ({low:.0f}–{high:.0f})" if median >= 10 else f"{median:.1f} ({low:.1f}–{high:.1f})"


def format_comparison(rows, ours, baseline):
    """Ours against the baseline build, figure by figure: medians, their difference and ratio, and
    whether ours is no worse (times within TIME_TOLERANCE, CPU no higher, pictures dropped within
    DROPPED_TOLERANCE; memory is only shown)."""
    share, amount = TIME_TOLERANCE
    lines = [["figure", "before", "after", "after − before", "after / before",
              f"within {share * 100:.0f} % or {amount:.0f} ms ({DROPPED_TOLERANCE[1]} picture)"]]
    for figure, stats, _ in rows:
        if ours not in stats or baseline not in stats:
            continue
        before, after = stats[baseline][0], stats[ours][0]
        lines.append([figure, format_stats(stats[baseline]), format_stats(stats[ours]), f"{after - before:+.1f}",
                      f"{after / before:.3f}" if before > 0 and after > 0 else "–", within(figure, before, after)])
    return markdown(lines)


def within(figure, before, after):
    """Whether the figure of ours is no worse than the baseline's, by the rules above."""
    share, amount = TIME_TOLERANCE
    if figure.startswith("sound to picture"):
        no_worse = abs(after) - abs(before) <= max(share * abs(before), amount)
        goal = "within" if abs(after) <= SYNC_GOAL else "beyond"
        return f"{'yes' if no_worse else 'NO'} ({goal} {SYNC_GOAL:.0f} ms)"
    if figure.endswith("(ms)"):
        return "yes" if after - before <= max(share * abs(before), amount) else "NO"
    if figure.startswith("pictures dropped"):
        return "yes" if after - before <= max(DROPPED_TOLERANCE[0] * before, DROPPED_TOLERANCE[1]) else "NO"
    if figure.startswith("CPU"):
        return "yes (no higher)" if after <= before else "NO (higher)"
    return "–"


def markdown(lines):
    widths = [max(len(line[i]) for line in lines) for i in range(len(lines[0]))]
    text = ["| " + " | ".join(c.ljust(w) for c, w in zip(line, widths)) + " |" for line in lines]
    text.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(text)


def write(samples, out, ours, peers, baseline=None):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "samples.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["figure", "player", "run", "value"])
        writer.writerows(samples)
    rows = summarise(samples, ours, peers)
    with open(os.path.join(out, "summary.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["figure", "player", "median", "min", "max", "runs", "ours / best peer"])
        for figure, stats, ratio in rows:
            for player, (median, low, high, n) in stats.items():
                writer.writerow([figure, player, f"{median:.2f}", f"{low:.2f}", f"{high:.2f}", n,
                                 f"{ratio:.3f}" if ratio is not None and player == ours else ""])
    table = format_table(rows, ours, peers, baseline)
    with open(os.path.join(out, "table.md"), "w") as f:
        f.write(table + "\n")
    print()
    print("Median of the runs (min–max); times in ms; ratios are medians of ours / best peer in the same run.")
    print(table)
    written = ["samples.csv", "summary.csv", "table.md", "bench.png"]
    if baseline:
        comparison = format_comparison(rows, ours, baseline)
        with open(os.path.join(out, "before-after.md"), "w") as f:
            f.write(comparison + "\n")
        print()
        print("This build against the baseline build, medians of the runs (min–max):")
        print(comparison)
        written.append("before-after.md")
    chart(rows, ours, peers, os.path.join(out, "bench.png"), baseline)
    print(f"\nwritten: {out}/" + ", ".join(written))


def chart(rows, ours, peers, path, baseline=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    players = [ours] + ([baseline] if baseline else []) + peers
    colours = {ours: "#d62728", baseline: "#ff9896", **dict(zip(peers, ["#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd"]))}
    groups = [("times (ms)", [r for r in rows if r[0].endswith("(ms)") and not r[0].startswith(PICTURE_TIMING)]),
              ("CPU (% of one core)", [r for r in rows if r[0].startswith("CPU")]),
              ("memory (MiB)", [r for r in rows if r[0].endswith("(MiB)")]),
              ("pictures against their sound (ms, late above zero)", [r for r in rows if r[0].startswith(PICTURE_TIMING)]),
              ("pictures dropped", [r for r in rows if r[0].startswith("pictures dropped")])]
    groups = [g for g in groups if g[1]]
    fig, axes = plt.subplots(len(groups), 1, figsize=(13, 4.2 * len(groups)), squeeze=False,
                             gridspec_kw={"height_ratios": [max(len(g[1]), 3) for g in groups]})
    width = 0.8 / len(players)
    for ax, (title, group) in zip(axes[:, 0], groups):
        for index, player in enumerate(players):
            ys, values, low, high = [], [], [], []
            for row_index, (figure, stats, _) in enumerate(group):
                if player in stats:
                    median, lo, hi, _ = stats[player]
                    ys.append(row_index + (index - (len(players) - 1) / 2) * width)
                    values.append(max(median, 0.1) if title.startswith("times") else median)
                    low.append(median - lo)
                    high.append(hi - median)
            ax.barh(ys, values, height=width, xerr=[low, high], color=colours[player], label=player,
                    error_kw={"elinewidth": 0.8, "capsize": 1.5})
        ax.set_yticks(range(len(group)))
        ax.set_yticklabels([r[0] for r in group], fontsize=8)
        ax.invert_yaxis()
        ax.set_title(title, fontsize=10)
        ax.grid(axis="x", alpha=0.3)
        if title.startswith("times"):
            ax.set_xscale("log")
    axes[0, 0].legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8)
    fig.suptitle("Zamrel player and its peers: median of the runs, bars show min–max (lower is better)", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=72)
    plt.close(fig)
