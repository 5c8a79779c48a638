#!/usr/bin/env python3
# The least a screening does, for camhost lot's throughput to be weighed
# against (benchmarks/lot-scale): read every file under the folders, check
# its size and each block's flag and checksum (sum of the range mod 255,
# plus 1), count the files that pass. Block table: the rear main module's,
# as its layout.h gives it (flag, first, last; the checksum is last + 1).
import os
import sys

IMAGE_BYTES = 7158
BLOCKS = [(66, 67, 81), (86, 87, 101), (130, 131, 1902), (3682, 3683, 3694),
          (3698, 3699, 4691), (4962, 4963, 7011)]


def passes(data):
    if len(data) < IMAGE_BYTES:
        return False
    return all(data[flag] == 1 and data[last + 1] == sum(data[first:last + 1]) % 255 + 1
               for flag, first, last in BLOCKS)


files = good = 0
for folder in sys.argv[1:]:
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), 'rb') as f:
                good += passes(f.read(IMAGE_BYTES))
            files += 1
print(f'{files} files, {good} pass')
