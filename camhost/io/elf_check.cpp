// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/elf_check.h"

#include <cstring>
#include <vector>

#include <elf.h>
#include <link.h>

#include "camhost/io/file_io.h"

namespace camhost {

namespace {

/* The loader's own ELF class: Elf32 in the ARM build, Elf64 natively. */
using elf_header = ElfW(Ehdr);
using program_header = ElfW(Phdr);
constexpr unsigned char kElfClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr const char *kElfClassName = sizeof(void *) == 8 ? "64-bit" : "32-bit";

std::string number(uint64_t value)
{
	return std::to_string(value);
}

} // namespace

// Each test makes the next step valid, so their order matters. A defect found is returned as text,
// but read_file_range opens the path again and throws input_error if the file has become
// unreadable or too short since the size was taken.
std::string elf_load_problem(const std::string &path)
{
	uint64_t size = 0;
	const std::string unreadable = regular_file_problem(path, size);
	if (!unreadable.empty())
		return unreadable;
	if (size < sizeof(elf_header))
		return "the file has " + number(size) + " bytes, fewer than an ELF header's " +
		       number(sizeof(elf_header));
	const std::vector<uint8_t> head = read_file_range(path, path, 0, sizeof(elf_header));
	elf_header eh;
	memcpy(&eh, head.data(), sizeof(eh));
	if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
		return "not an ELF file";
	// The class comes before any field after e_ident, because those fields have other widths and
	// offsets in the other class.
	if (eh.e_ident[EI_CLASS] != kElfClass)
		return std::string("not a ") + kElfClassName + " ELF file, as this camhost is";
	if (eh.e_ident[EI_DATA] != ELFDATA2LSB)
		return "not a little-endian ELF file";
	if (eh.e_type != ET_DYN)
		return "not a shared object (ELF type " + number(eh.e_type) + ")";
	if (eh.e_phentsize != sizeof(program_header))
		return "program header size " + number(eh.e_phentsize) + ", expected " +
		       number(sizeof(program_header));
	// e_phnum has 16 bits, so the table stays below 4 MiB and the cast to uint32_t below loses
	// nothing.
	const uint64_t table = uint64_t(eh.e_phnum) * sizeof(program_header);
	// Comparing before subtracting avoids a sum that could wrap. With size 1000, e_phoff 900 and
	// two 56-byte headers, 100 bytes remain for 112, so the file is refused.
	if (size < eh.e_phoff || size - eh.e_phoff < table)
		return "the program headers (" + number(eh.e_phnum) + " at byte " +
		       number(eh.e_phoff) + ") reach past the end of the file (" + number(size) +
		       " bytes)";
	const std::vector<uint8_t> headers =
		read_file_range(path, path, eh.e_phoff, static_cast<uint32_t>(table));
	for (unsigned i = 0; i < eh.e_phnum; i++) {
		program_header ph;
		memcpy(&ph, headers.data() + size_t(i) * sizeof(ph), sizeof(ph));
		if (ph.p_type != PT_LOAD)
			continue;
		// p_filesz counts here, not p_memsz: the memory beyond it, such as .bss, is zero-filled
		// and needs no bytes in the file.
		if (size < ph.p_offset || size - ph.p_offset < ph.p_filesz)
			return "loadable segment " + number(i) + " (" + number(ph.p_filesz) +
			       " bytes from byte " + number(ph.p_offset) +
			       ") reaches past the end of the file (" + number(size) +
			       " bytes): the file is truncated";
	}
	return "";
}

} // namespace camhost
