// SPDX-License-Identifier: Apache-2.0
#include "camhost/describe/describe_command.h"

#include <cstdio>
#include <span>

#include "camhost/describe/describe.h"
#include "camhost/io/file_io.h"
#include "camhost/io/output_file.h"
#include "camhost/io/input_error.h"

namespace camhost {

namespace {

/*
 * The bytes the host reads from a dump: a shorter file is bad input, a
 * longer one is cut to the read size, and the cut is said on stderr.
 */
std::vector<uint8_t> read_dump(const module_desc &module, const std::string &path,
			       std::string &origin)
{
	const uint64_t bytes = regular_file_size(path, path);
	const uint32_t needed = module.layout->image_bytes;
	const std::string read = std::to_string(needed);
	const std::string size = std::to_string(bytes);
	// A file of exactly the needed size passes both this test and the next, and origin then stays
	// the plain path and size.
	if (bytes < needed)
		throw input_error(path + " has " + size + " bytes; a " + module.layout->title +
				  " image has " + read);
	origin = path + " (" + size + " bytes)";
	if (bytes > needed) {
		fprintf(stderr,
			"camhost: %s has %s bytes; using the first %s, the bytes the host reads\n",
			path.c_str(), size.c_str(), read.c_str());
		origin = "the first " + read + " of the " + size + " bytes of " + path +
			 ", the bytes the host reads";
	}
	// The result holds exactly image_bytes bytes, which describe_image and diff_images both
	// require.
	return read_file_range(path, path, 0, needed);
}

int describe_file(const module_desc &module, const describe_args &args)
{
	std::string origin;
	const std::vector<uint8_t> dump = read_dump(module, args.file, origin);
	// The origin becomes the description's comment, so a description made from a cut dump says so
	// itself.
	const std::string text =
		description_text(describe_image(module, dump, "Described from " + origin));
	// The text is complete before any output starts, so a dump that is too short throws with
	// args.output still untouched.
	if (args.output.empty())
		print_text(text);
	else
		replace_file(args.output, text.data(), text.size());
	return 0;
}

int diff_files(const module_desc &module, const describe_args &args)
{
	// read_dump needs somewhere to put the origin; the second call overwrites the first, and the
	// difference doesn't use either.
	std::string origin;
	const std::vector<uint8_t> a = read_dump(module, args.diff[0], origin);
	const std::vector<uint8_t> b = read_dump(module, args.diff[1], origin);
	const std::vector<std::string> lines = diff_images(module, a, b);
	std::string text;
	for (const std::string &line : lines)
		text += line + '\n';
	// Only the bytes read are compared, so files of different lengths can be reported the same.
	// The count below is of lines: a stretch of differing opaque bytes counts once.
	if (lines.empty())
		text += args.diff[0] + " and " + args.diff[1] + " are the same over the " +
			std::to_string(a.size()) + " bytes the host reads\n";
	else
		text += std::to_string(lines.size()) +
			(lines.size() == 1 ? " difference" : " differences") + " between " +
			args.diff[0] + " and " + args.diff[1] + '\n';
	print_text(text);
	// 0 for no difference and 1 for some, as diff(1) does.
	return lines.empty() ? 0 : 1;
}

} // namespace

int command_describe(const module_desc &module, const describe_args &args)
{
	// diff_files indexes the first two entries, so a diff that isn't empty must hold two paths.
	if (!args.diff.empty()) {
		if (!args.file.empty())
			throw input_error("describe: give FILE or --diff A B, not both");
		if (!args.output.empty())
			throw input_error("describe: -o writes a description, not a difference");
		return diff_files(module, args);
	}
	if (args.file.empty())
		throw input_error("describe: expected FILE, or --diff A B");
	return describe_file(module, args);
}

} // namespace camhost
