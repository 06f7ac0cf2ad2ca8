#!/usr/bin/env python3
"""Times commands against each other by turns: each round runs every command
once, starting one further along each time, so that a machine whose speed
drifts (a shared virtual machine, a warming disk) slows them all alike,
where running one command's runs and then the next one's would favour
whichever ran in a fast minute. Takes hyperfine's options for this use:

  interleaved.py [-w WARMUP] [-r RUNS] [--export-json FILE] [-n NAME] COMMAND [[-n NAME] COMMAND]...

Commands are split as a shell would split them and run without a shell;
output goes to /dev/null. Prints each median; FILE gets hyperfine's
"results" list (command, median, mean, user, system, times) in seconds.
"""
import argparse
import json
import os
import resource
import shlex
import statistics
import subprocess
import sys
import time


def parse(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("-w", "--warmup", type=int, default=1)
    parser.add_argument("-r", "--runs", type=int, default=5)
    parser.add_argument("--export-json")
    options, rest = parser.parse_known_args(argv)
    commands, name = [], None
    for word in rest:
        if name == "":
            name = word
        elif word in ("-n", "--command-name"):
            name = ""
        else:
            commands.append((name or word, word))
            name = None
    if not commands:
        parser.error("no command")
    return options, commands


def main():
    options, commands = parse(sys.argv[1:])
    times = {name: [] for name, _ in commands}
    user = {name: [] for name, _ in commands}
    system = {name: [] for name, _ in commands}
    with open(os.devnull, "wb") as null:
        for round_ in range(options.warmup + options.runs):
            start = round_ % len(commands)
            for name, command in commands[start:] + commands[:start]:
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                began = time.perf_counter()
                subprocess.run(shlex.split(command), stdout=null, check=True)
                took = time.perf_counter() - began
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                if round_ >= options.warmup:
                    times[name].append(took)
                    user[name].append(after.ru_utime - before.ru_utime)
                    system[name].append(after.ru_stime - before.ru_stime)
    results = []
    for name, _ in commands:
        results.append({"command": name, "median": statistics.median(times[name]),
                        "mean": statistics.mean(times[name]), "user": statistics.median(user[name]),
                        "system": statistics.median(system[name]), "times": times[name]})
        print(f"{name}: median {results[-1]['median'] * 1000:.1f} ms of {options.runs} runs", file=sys.stderr)
    if options.export_json:
        with open(options.export_json, "w") as out:
            json.dump({"results": results}, out, indent=1)


if __name__ == "__main__":
    main()
