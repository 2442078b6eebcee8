# The reference for the paragraph alignment's speed: Python's difflib lining up the same two
# paragraph lists (SequenceMatcher over the lists, its opcodes). Prints the best of five, in ms.
import json, sys, time, difflib
lists = json.load(open(sys.argv[1]))
runs = []
for _ in range(5):
    t = time.perf_counter()
    difflib.SequenceMatcher(None, lists["book"], lists["word"]).get_opcodes()
    runs.append((time.perf_counter() - t) * 1000)
print(round(min(runs)))
