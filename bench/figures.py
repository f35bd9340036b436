"""How the benchmark scripts print a figure: one line, with the baseline measured in the same run
and the target where there is one."""


def report(name, value, unit, baseline=None, target=None, ok=None):
    line = f"{name}: {value:.3f} {unit}"
    if baseline is not None:
        line += f"  (baseline {baseline:.3f} {unit})"
    if target is not None:
        line += f"  [{target}: {'ok' if ok else 'OVER TARGET'}]"
    print(line, flush=True)
