#!/usr/bin/env python3
"""dbprobe-cli beside the plain ODBC program: wall time, CPU time and peak RSS per process.

Run by scripts/bench, which builds both programs and brings the servers up:
  side_by_side.py pairs CLI PLAIN OUT_JSON ROWS PAIRS DSN...
  side_by_side.py rss CLI PLAIN OUT_JSON SIZES DSN
  side_by_side.py calls CLI PLAIN OUT_JSON DSN...
Each run goes through bench/measure (built beside PLAIN), which takes its figures.
"""

import difflib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

TIMEOUT = int(os.environ.get("BENCH_TIMEOUT", "3600"))
# The launcher that takes the figures (bench/measure.c), built beside plain_odbc.
MEASURE = "measure"


def measure(argv):
    """Runs argv under bench/measure; returns exit code, wall seconds, user+system CPU seconds,
    peak RSS in MiB and the standard output."""
    with tempfile.NamedTemporaryFile("r") as result:
        proc = subprocess.run([MEASURE, result.name, str(TIMEOUT), *argv], capture_output=True)
        if proc.returncode != 0:
            sys.exit(f"measure failed: {proc.stderr.decode(errors='replace')}")
        rc, wall, cpu, rss_kib = result.read().split()
    if int(rc) != 0:
        sys.stderr.write(proc.stderr.decode(errors="replace")[-2000:])
    return {"rc": int(rc), "wall": float(wall), "cpu": float(cpu), "rss_mib": int(rss_kib) / 1024.0,
            "out": proc.stdout}


def cli_argv(cli, dsn, rows, extra=()):
    return [cli, "--dsn", dsn, "--rows", str(rows), "--on-error", "continue", *extra]


def statements(cli, dsn):
    """The statement texts of a traced one-row run, as plain_odbc takes them. The creates are the
    statements executed before the first prepare; the last four prepares are the numbering read,
    the insert, the read and the delete; the last statement executed is the drop. The SQL types
    of the insert's two text parameters come from its bindings."""
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace")
        run = measure(cli_argv(cli, dsn, 1, ["--trace", trace]))
        if run["rc"] != 0:
            sys.exit(f"the traced one-row run on {dsn} failed (exit {run['rc']})")
        with open(trace, "rb") as f:
            lines = f.read().splitlines()
    executed, prepared, types = [], [], {}
    for line in lines:
        bound = re.search(rb" Binding \? ([23]) for input with C type \S+ as (\w+)\(", line)
        if bound:
            # The insert's texts: their SQL types depend on what the data source reports.
            types[b"--nazev-type" if bound.group(1) == b"2" else b"--poznamka-type"] = bound.group(2)
        for marker, into in ((b" Executing Statement ", executed), (b" Preparing Statement ", prepared)):
            at = line.find(marker)
            if at < 0:
                continue
            rest = line[at + len(marker) :]
            sep = b" : " if into is prepared else b":"
            sql = rest[rest.index(sep) + len(sep) : rest.rindex(b" Time Taken:")]
            into.append((len(prepared), sql))
    creates = [sql for before, sql in executed if before == 0]
    if not creates or len(prepared) < 4:
        sys.exit(f"the trace of {dsn} does not show the statements of a run")
    args = []
    for sql in creates:
        args += [b"--exec", sql]
    names = (b"--numbering", b"--insert", b"--read", b"--delete")
    for name, (_, sql) in zip(names, prepared[-4:]):
        args += [name, sql]
    for name, sql_type in types.items():
        args += [name, sql_type]
    return args + [b"--drop", executed[-1][1]]


def plain_argv(plain, dsn, rows, sql):
    return [plain, dsn, str(rows), *sql]


def plain_ok(run, rows):
    return run["rc"] == 0 and run["out"].split() == [
        b"rows", str(rows).encode(), b"written", str(rows).encode(), b"deleted", str(rows).encode()
    ]


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def pairs(cli, plain, rows, count, dsn):
    sql = statements(cli, dsn)
    runs, failed = [], []
    for i in range(count):
        sides = ["cli", "plain"] if i % 2 == 0 else ["plain", "cli"]
        pair = {}
        for side in sides:
            if side == "cli":
                pair[side] = measure(cli_argv(cli, dsn, rows))
            else:
                pair[side] = measure(plain_argv(plain, dsn, rows, sql))
        ok_cli = pair["cli"]["rc"] == 0
        ok_plain = plain_ok(pair["plain"], rows)
        if not (ok_cli and ok_plain):
            failed.append({"pair": i + 1, "cli_rc": pair["cli"]["rc"], "plain_rc": pair["plain"]["rc"]})
            print(f"  pair {i + 1}: FAILED (dbprobe-cli exit {pair['cli']['rc']}, plain_odbc exit "
                  f"{pair['plain']['rc']}): not counted")
            continue
        runs.append(pair)
    result = {"dsn": dsn, "rows": rows, "pairs": len(runs), "failed": failed}
    if runs:
        for side in ("cli", "plain"):
            result[side] = {
                "wall_median": statistics.median(p[side]["wall"] for p in runs),
                "cpu_median": statistics.median(p[side]["cpu"] for p in runs),
                "rss_mib_median": statistics.median(p[side]["rss_mib"] for p in runs),
            }
        result["ratio_wall"] = summary([p["cli"]["wall"] / p["plain"]["wall"] for p in runs])
        result["ratio_cpu"] = summary(
            [p["cli"]["cpu"] / max(p["plain"]["cpu"], 1e-6) for p in runs])
    return result


def print_pairs(r):
    print(f"{r['dsn']}: {r['rows']} rows, {r['pairs']} pairs counted, {len(r['failed'])} failed")
    if not r["pairs"]:
        return
    print(f"  {'':12} {'wall s':>9} {'CPU s':>9} {'peak RSS MiB':>13}")
    for side, name in (("cli", "dbprobe-cli"), ("plain", "plain_odbc")):
        s = r[side]
        print(f"  {name:12} {s['wall_median']:9.3f} {s['cpu_median']:9.3f} {s['rss_mib_median']:13.1f}")
    for key, name in (("ratio_wall", "wall"), ("ratio_cpu", "CPU")):
        q = r[key]
        print(f"  ratio dbprobe/plain {name:4}: median {q['median']:.3f}  min {q['min']:.3f}  "
              f"max {q['max']:.3f}")


def rss(cli, plain, sizes, dsn):
    sql = statements(cli, dsn) if plain else None
    result = []
    print(f"{dsn}:")
    print(f"  {'rows':>8} {'side':12} {'wall s':>9} {'ms/row':>8} {'CPU s':>9} {'peak RSS MiB':>13}")
    for rows in sizes:
        sides = [("dbprobe-cli", cli_argv(cli, dsn, rows))]
        if plain:
            sides.append(("plain_odbc", plain_argv(plain, dsn, rows, sql)))
        for name, argv in sides:
            run = measure(argv)
            ok = run["rc"] == 0 and (name == "dbprobe-cli" or plain_ok(run, rows))
            print(f"  {rows:8} {name:12} {run['wall']:9.2f} {1000 * run['wall'] / rows:8.3f} "
                  f"{run['cpu']:9.2f} {run['rss_mib']:13.1f}{'' if ok else '  FAILED exit %d' % run['rc']}",
                  flush=True)
            result.append({"dsn": dsn, "rows": rows, "side": name, "ok": ok, "wall": run["wall"],
                           "cpu": run["cpu"], "rss_mib": run["rss_mib"]})
    return result


def odbc_calls(log):
    """The calls of a driver manager trace from the numbering read's set-up on, one line each: the
    function, the statement it works on (named by the first SQL text it carries) and the arguments
    that are no addresses."""
    with open(log, "rb") as f:
        text = f.read().decode("latin-1")
    blocks = re.split(r"\n\[ODBC\]\[\d+\]\[[\d.]+\]\[(\w+)\.c\]\[\d+\]\n", text)
    lives, names, calls = {}, {}, []
    for name, body in zip(blocks[1::2], blocks[2::2]):
        allocated = re.search(r"Output Handle = (0x[0-9a-f]+)", body)
        if allocated:  # an address handed out again is another statement
            lives[allocated.group(1)] = lives.get(allocated.group(1), 0) + 1
        if "Entry:" not in body:
            continue
        handle = re.search(r"(?:Statement|Input Handle) = (0x[0-9a-f]+)", body)
        life = (handle.group(1), lives.get(handle.group(1), 0)) if handle else None
        sql = re.search(r"SQL = \[(.*?)\]\[length", body)
        if sql and life not in names:
            names[life] = sql.group(1)
        fields = re.findall(r"(Option|Param Number|Column Number|C Type|SQL Type|Col Def|"
                            r"Value Max|Buffer Length|StrLen|Handle Type) = (-?\w+)", body)
        calls.append((name, life, " ".join(f"{k}={v}" for k, v in fields if not v.startswith("0x"))))
    start = next(i for i, c in enumerate(calls) if "SQL_ROWSET_SIZE" in c[2]) - 3
    # Statements of the one-time set-up (dbprobe's) are left out when they are freed at the end.
    setup = {life for _, life, _ in calls[:start] if life}
    return [f"{name} {'[' + names[life] + ']' if life in names else ''} {args}".rstrip()
            for name, life, args in calls[start:]
            if not (life in setup and name in ("SQLFreeStmt", "SQLFreeHandle") and
                    "Handle Type=2" not in args and "Handle Type=1" not in args)]


def calls(cli, plain, dsn):
    """Runs both programs for three rows under the driver manager's trace and compares their
    calls from the numbering read's set-up to the end."""
    sql = statements(cli, dsn)
    seqs = {}
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(os.environ["ODBCSYSINI"], "odbcinst.ini")) as f:
            ini = f.read()
        log = os.path.join(tmp, "sql.log")
        with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
            f.write(f"{ini}\n[ODBC]\nTrace = Yes\nTraceFile = {log}\n")
        system_ini, os.environ["ODBCSYSINI"] = os.environ["ODBCSYSINI"], tmp
        try:
            for name, argv in (("dbprobe-cli", cli_argv(cli, dsn, 3)),
                               ("plain_odbc", plain_argv(plain, dsn, 3, sql))):
                if measure(argv)["rc"] != 0:
                    sys.exit(f"{name} failed on {dsn}")
                seqs[name] = odbc_calls(log)
                os.remove(log)
        finally:
            os.environ["ODBCSYSINI"] = system_ini
    diff = list(difflib.unified_diff(seqs["dbprobe-cli"], seqs["plain_odbc"], "dbprobe-cli",
                                     "plain_odbc", lineterm="", n=1))
    print(f"{dsn}: {len(seqs['dbprobe-cli'])} calls from the numbering read on, "
          f"{'the same in both' if not diff else 'differences:'}")
    for line in diff[2:]:
        print("  " + line)
    return {"dsn": dsn, "same": not diff, "diff": diff}


def main(argv):
    global MEASURE
    mode, cli, plain, out = argv[1:5]
    MEASURE = os.path.join(os.path.dirname(os.path.abspath(plain)), "measure")
    if mode == "pairs":
        rows, count, dsns = int(argv[5]), int(argv[6]), argv[7:]
        results = []
        for dsn in dsns:
            r = pairs(cli, plain, rows, count, dsn)
            print_pairs(r)
            results.append(r)
        failed = any(r["failed"] or not r["pairs"] for r in results)
    elif mode == "calls":
        results = [calls(cli, plain, dsn) for dsn in argv[5:]]
        failed = False
    elif mode == "rss":
        sizes, dsn = [int(s) for s in argv[5].split()], argv[6]
        results = rss(cli, plain if os.environ.get("BENCH_RSS_PLAIN", "1") == "1" else None, sizes, dsn)
        failed = not all(r["ok"] for r in results)
    else:
        sys.exit(f"unknown mode {mode}")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        json.dump({"mode": mode, "dbprobe_cli": cli, "results": results}, f, indent=2)
    print(f"figures written to {out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
