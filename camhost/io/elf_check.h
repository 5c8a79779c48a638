/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A look at a shared library before dlopen: the loader maps every loadable
 * segment straight from the file, and a segment that reaches past the end
 * of a truncated file faults the process (SIGBUS) instead of failing the
 * load. Only the ELF header and the program headers are read.
 */
#pragma once

#include <string>

namespace camhost {

/*
 * Empty when path is an ELF shared object of this build's class and byte
 * order whose loadable segments all lie inside the file; otherwise what is
 * wrong, for "cannot load <path>: <reason>".
 */
std::string elf_load_problem(const std::string &path);

} // namespace camhost
