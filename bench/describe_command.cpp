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
			       const std::string &path, std::string &origin)
{
	// The whole file comes into memory first, and its length is judged afterwards against the
	// image size of the module's kind.
	std::vector<uint8_t> dump = io.read(path);
	const std::string read = std::to_string(image_bytes(module.kind));
	const std::string size = std::to_string(dump.size());
	if (dump.size() < image_bytes(module.kind))
		throw input_error(path + " has " + size + " bytes; a " + kind_name(module.kind) +
				  " image has " + read);
	origin = path + " (" + size + " bytes)";
	// A dump of exactly the image size skips this branch, so it is used whole and origin gives
	// only its path and size.
	if (dump.size() > image_bytes(module.kind)) {
		fprintf(stderr, "camhost: %s has %s bytes; using the first %s, the bytes the host reads\n",
			path.c_str(), size.c_str(), read.c_str());
		origin = "the first " + read + " of the " + size + " bytes of " + path +
			 ", the bytes the host reads";
		dump.resize(image_bytes(module.kind));
	}
	return dump;
}

// origin goes into the description itself, so a cut made by read_dump is recorded in the output as
// well as on stderr.
int describe_file(const module_desc &module, const describe_args &args, const describe_io &io)
{
	std::string origin;
	const std::vector<uint8_t> dump = read_dump(module, io, args.file, origin);
	const std::string text =
		description_text(describe_image(module, dump, "Described from " + origin));
	if (args.output.empty()) {
		std::cout << text;
		std::cout.flush();
	} else {
		io.write(args.output, std::vector<uint8_t>(text.begin(), text.end()));
	}
	return 0;
}

// Both dumps come back from read_dump at the same length, so they are compared over that prefix
// alone: two files that differ only in later bytes count as the same and give status 0.
int diff_files(const module_desc &module, const describe_args &args, const describe_io &io)
{
	// Filled because read_dump requires it; the messages below use the paths instead.
	std::string origin;
	const std::vector<uint8_t> a = read_dump(module, io, args.diff[0], origin);
	const std::vector<uint8_t> b = read_dump(module, io, args.diff[1], origin);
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
	// A non-empty diff must hold two paths, since diff_files indexes both [0] and [1]. FILE and -o
	// are refused here rather than ignored.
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
