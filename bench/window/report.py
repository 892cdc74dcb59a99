"""Prints the window benchmarks' figures beside their peers and targets.

Usage: report.py <key=value output of startup_bench and the log_view_bench runs>
The log-view keys come bare (painted), with "unpainted_" (appended alone) and with "long_"
(the long run, the event loop turning after every 100 lines, read for its memory); then the
report box's and the long log line's keys.
"""
import sys


def main(path):
    v = dict(line.strip().split("=", 1) for line in open(path, encoding="utf-8") if "=" in line)
    ours, uic, minimal = (float(v[k + "_median_ms"]) for k in ("ours", "uic_form", "minimal"))
    print(f"start-up to the mapped window, median of {v['runs']} alternating starts")
    print(f"  morvu_uploader (form read at run time)  {ours:8.1f} ms")
    print(f"  the same form compiled by uic           {uic:8.1f} ms")
    print(f"  empty QMainWindow                       {minimal:8.1f} ms")
    print(f"  ratio to the uic form   {ours / uic:.2f}x (target <= 1.3x): {'met' if ours <= 1.3 * uic else 'NOT met'}")
    print(f"  ratio to the empty window {ours / minimal:.2f}x (draws no text: what the form itself costs)")
    for prefix, what in (("", "each painted as it arrives (Xvfb)"), ("unpainted_", "appended alone (offscreen)")):
        print(f"log view, {int(v[prefix + 'lines']):,} lines, {what}; us per line, elapsed and processor time")
        first, last = float(v[prefix + "first_us_per_line"]), float(v[prefix + "last_us_per_line"])
        first_cpu, last_cpu = float(v[prefix + "first_cpu_us_per_line"]), float(v[prefix + "last_cpu_us_per_line"])
        print(f"  first 1,000 lines     {first:8.1f} {first_cpu:8.1f}")
        print(f"  last 1,000 lines      {last:8.1f} {last_cpu:8.1f}")
        print(f"  ratio                 {last / first:7.2f}x {last_cpu / first_cpu:7.2f}x (target <= 1.5x): "
              f"{'met' if last <= 1.5 * first else 'NOT met'}")
        print(f"  resident memory       {float(v[prefix + 'rss_before_mb']):.1f} MB before, "
              f"{float(v[prefix + 'rss_after_mb']):.1f} MB after, {float(v[prefix + 'rss_peak_mb']):.1f} MB peak")
    if "long_lines" in v:
        print(f"log view, {int(v['long_lines']):,} lines, the event loop turning after every 100: resident memory "
              f"{float(v['long_rss_after_mb']):.1f} MB after, {float(v['long_rss_peak_mb']):.1f} MB peak "
              f"({float(v['long_rss_before_mb']):.1f} MB before the first line)")

    if "runs" in v and "problems_1000_ours_ms" in v:
        print(f"pre-run check report, construction to first full paint (Xvfb), median of {v['runs']}; "
              "ms, ours beside a dialog with a read-only QPlainTextEdit of the same text")
        for count in (1000, 10000, 100000):
            ours, peer = float(v[f"problems_{count}_ours_ms"]), float(v[f"problems_{count}_peer_ms"])
            print(f"  {count:>7,} problems  {ours:8.1f} {peer:8.1f}  ratio {ours / peer:5.2f}x (target <= 2x): "
                  f"{'met' if ours <= 2 * peer else 'NOT met'}")
        print(f"  one problem of 5 MB {float(v['one_5mb_line_ours_ms']):8.1f}  (no peer: one QPlainTextEdit "
              "line of 5 MB without a place to break takes minutes)")
    if "line_64k_ms" in v:
        print(f"one log line through the window's append, laid out and painted (Xvfb), median of {v['line_runs']}")
        for key, what in (("64k", "64 KB"), ("256k", "256 KB"), ("1m", "1 MB"), ("4m", "4 MB")):
            print(f"  {what:>6}  {float(v[f'line_{key}_ms']):8.1f} ms")
        ratio = float(v["line_1m_ms"]) / float(v["line_64k_ms"])
        print(f"  ratio 1 MB / 64 KB {ratio:5.2f}x (target <= 20x): {'met' if ratio <= 20 else 'NOT met'}")


if __name__ == "__main__":
    main(sys.argv[1])
