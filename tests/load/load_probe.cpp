// SPDX-License-Identifier: Apache-2.0
/*
 * Loads a plug-in the way the camera host does, after loading the given
 * libraries globally, and says whether the load succeeded:
 *   load_probe PLUGIN [PRELOAD...]
 * Run as its own process so each case starts with nothing loaded.
 */
#include <cstdio>

#include <dlfcn.h>

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: load_probe PLUGIN [PRELOAD...]\n");
		return 2;
	}
	for (int i = 2; i < argc; i++) {
		if (!dlopen(argv[i], RTLD_NOW | RTLD_GLOBAL)) {
			printf("preload failed: %s\n", dlerror());
			return 1;
		}
	}
	if (dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
		printf("loaded\n");
		return 0;
	}
	printf("load failed: %s\n", dlerror());
	return 0;
}
