"""Prints the window benchmarks' figures beside their peers and targets.

Usage: report.py <key=value output of startup_bench and the log_view_bench runs>
The log-view keys come bare (painted), with "unpainted_" (appended alone) and with "long_"
(the long run, the event loop turning after every 100 lines, read for its memory).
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


if __name__ == "__main__":
    main(sys.argv[1])
