// SPDX-License-Identifier: Apache-2.0
#include "bench/describe_command.h"

#include <cstdio>
#include <iostream>
#include <span>

#include "bench/describe.h"
#include "bench/input_error.h"

namespace camhost {

namespace {

/*
 * The bytes the host reads from a dump: a shorter file is bad input, a
 * longer one is cut to the read size, and the cut is said on stderr.
 */
std::vector<uint8_t> read_dump(const module_desc &module, const describe_io &io,
			       const std::string &path, std::string &note)
{
	std::vector<uint8_t> dump = io.read(path);
	const uint32_t needed = image_bytes(module.kind);
	if (dump.size() < needed)
		throw input_error(path + " has " + std::to_string(dump.size()) + " bytes; a " +
				  kind_name(module.kind) + " image has " + std::to_string(needed));
	if (dump.size() > needed) {
		note = path + " has " + std::to_string(dump.size()) + " bytes; only the first " +
		       std::to_string(needed) + ", which the host reads, are described";
		fprintf(stderr, "camhost: %s\n", note.c_str());
		dump.resize(needed);
	}
	return dump;
}

int describe_file(const module_desc &module, const describe_args &args, const describe_io &io)
{
	std::string note;
	const std::vector<uint8_t> dump = read_dump(module, io, args.file, note);
	const std::string comment =
		note.empty() ? "Described from " + args.file + " (" + std::to_string(dump.size()) +
				       " bytes)"
			     : "Described from " + note;
	const std::string text = description_text(describe_image(module, dump, comment));
	if (args.output.empty()) {
		std::cout << text;
		std::cout.flush();
	} else {
		io.write(args.output, std::vector<uint8_t>(text.begin(), text.end()));
	}
	return 0;
}

int diff_files(const module_desc &module, const describe_args &args, const describe_io &io)
{
	std::string note;
	const std::vector<uint8_t> a = read_dump(module, io, args.diff[0], note);
	const std::vector<uint8_t> b = read_dump(module, io, args.diff[1], note);
	const std::vector<std::string> lines = diff_images(module, a, b);
	for (const std::string &line : lines)
		std::cout << line << '\n';
	if (lines.empty())
		std::cout << args.diff[0] << " and " << args.diff[1] << " are the same over the "
			  << a.size() << " bytes the host reads\n";
	else
		std::cout << lines.size() << (lines.size() == 1 ? " difference" : " differences")
			  << " between " << args.diff[0] << " and " << args.diff[1] << '\n';
	std::cout.flush();
	return lines.empty() ? 0 : 1;
}

} // namespace

int command_describe(const module_desc &module, const describe_args &args, const describe_io &io)
{
	if (!args.diff.empty()) {
		if (!args.file.empty())
			throw input_error("describe: give FILE or --diff A B, not both");
		if (!args.output.empty())
			throw input_error("describe: -o writes a description, not a difference");
		return diff_files(module, args, io);
	}
	if (args.file.empty())
		throw input_error("describe: expected FILE, or --diff A B");
	return describe_file(module, args, io);
}

} // namespace camhost
