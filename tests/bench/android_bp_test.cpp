// SPDX-License-Identifier: Apache-2.0
/*
 * The Android.bp files build the same eight plug-ins as CMake: the same
 * sources, definitions, compile and link flags and shared libraries, 32-bit
 * vendor modules. CMake writes what it builds into plugin_targets.json at
 * configure time; this test reads both sides.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/* The subset of the Blueprint language these files use. */
struct BpValue {
	// Tells which member holds the value: text, boolean, integer, items or fields. A fresh value
	// counts as a string, so value() sets the type just for the other four kinds.
	enum class Type { string, boolean, integer, list, map } type = Type::string;
	std::string text;
	bool boolean = false;
	long long integer = 0;
	std::vector<BpValue> items;
	std::map<std::string, BpValue> fields;
};

struct BpModule {
	std::string type;
	std::string dir; /* folder of the Android.bp */
	std::map<std::string, BpValue> fields;
};

class BpParser
{
public:
	// The text is held by reference, so the caller's string must outlive the parser. The file name
	// is copied and goes into the error messages.
	BpParser(const std::string &text, const std::string &file) : text_(text), file_(file) {}

	// Recursive descent over the text, one module per turn: a type name, then its property map.
	// Blank text gives an empty list, and the first thing that does not parse throws, so no
	// partial list is returned. pos_ is not reset, so one parser serves one call.
	std::vector<BpModule> modules(const std::string &dir)
	{
		std::vector<BpModule> found;
		for (skip(); pos_ < text_.size(); skip()) {
			const std::string type = ident();
			skip();
			// Without this check an assignment would still fail in map_body(), but with a message
			// about a missing brace.
			if (peek() == '=' || peek() == '+') {
				fail("variables are not used in these files");
			}
			BpModule m{ type, dir, map_body() };
			found.push_back(m);
		}
		return found;
	}

private:
	[[noreturn]] void fail(const std::string &what)
	{
		throw std::runtime_error(file_ + ": " + what + " at offset " +
					 std::to_string(pos_));
	}

	// The '\0' at the end saves callers a bounds check. An unclosed map or list does not loop on
	// it: the next turn reaches ident(), which fails on an empty name.
	char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

	void skip()
	{
		while (pos_ < text_.size()) {
			if (isspace(static_cast<unsigned char>(text_[pos_]))) {
				pos_++;
			} else if (text_.compare(pos_, 2, "//") == 0) {
				// The position stays on the newline, which the next turn takes as whitespace; a
				// last line without one ends at the end of the text.
				pos_ = text_.find('\n', pos_);
				if (pos_ == std::string::npos)
					pos_ = text_.size();
			} else if (text_.compare(pos_, 2, "/*") == 0) {
				// The search starts behind the two opening characters, so that the opener's star
				// cannot also count as the star of the closer.
				const size_t end = text_.find("*/", pos_ + 2);
				if (end == std::string::npos)
					fail("unterminated comment");
				pos_ = end + 2;
			} else {
				break;
			}
		}
	}

	void expect(char c)
	{
		skip();
		if (peek() != c)
			fail(std::string("expected '") + c + "'");
		pos_++;
	}

	// Does not skip blanks, so callers call skip() first. It throws rather than return an empty
	// name, and so the loops that call it either advance or stop.
	std::string ident()
	{
		const size_t start = pos_;
		while (pos_ < text_.size() &&
		       (isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
			pos_++;
		if (start == pos_)
			fail("expected a name");
		return text_.substr(start, pos_ - start);
	}

	// Calls value(), which calls back here for a nested map. On return pos_ is just behind the
	// closing brace.
	std::map<std::string, BpValue> map_body()
	{
		std::map<std::string, BpValue> fields;
		expect('{');
		for (skip(); peek() != '}'; skip()) {
			const std::string key = ident();
			expect(':');
			// Assigning through the key would silently replace the first value, so a repeated
			// property is an error.
			if (fields.count(key))
				fail("property " + key + " given twice");
			fields[key] = value();
			skip();
			// The comma after the last entry is optional: after it the loop's own test finds the
			// brace. Between two entries it is required.
			if (peek() == ',')
				pos_++;
			else if (peek() != '}')
				fail("expected ',' or '}'");
		}
		pos_++;
		return fields;
	}

	BpValue value()
	{
		skip();
		BpValue v;
		const char c = peek();
		if (c == '"') {
			pos_++;
			while (peek() != '"') {
				if (pos_ >= text_.size())
					fail("unterminated string");
				// The backslash is dropped and the next character taken as it stands: an escaped
				// quote does not end the string, and an escaped n is the letter n, not a newline.
				if (text_[pos_] == '\\')
					pos_++;
				v.text += text_[pos_++];
			}
			pos_++;
		} else if (c == '[') {
			v.type = BpValue::Type::list;
			pos_++;
			for (skip(); peek() != ']'; skip()) {
				v.items.push_back(value());
				skip();
				if (peek() == ',')
					pos_++;
				else if (peek() != ']')
					fail("expected ',' or ']'");
			}
			pos_++;
		} else if (c == '{') {
			v.type = BpValue::Type::map;
			v.fields = map_body();
		} else if (isdigit(static_cast<unsigned char>(c)) || c == '-') {
			v.type = BpValue::Type::integer;
			// Steps over the first digit or the minus sign, which stays part of the number: for
			// -12 the substring starts at the minus and stoll gives -12.
			const size_t start = pos_++;
			while (isdigit(static_cast<unsigned char>(peek())))
				pos_++;
			v.integer = std::stoll(text_.substr(start, pos_ - start));
		} else {
			const std::string word = ident();
			if (word != "true" && word != "false")
				fail("variables are not used in these files");
			v.type = BpValue::Type::boolean;
			v.boolean = word == "true";
		}
		return v;
	}

	const std::string &text_;
	std::string file_;
	size_t pos_ = 0;
};

std::string slurp(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<BpModule> all_bp_modules()
{
	std::vector<BpModule> modules;
	const fs::path root = CAMCAL_SOURCE_DIR;
	// The iterator is advanced by hand because skipping a folder's contents needs a call on the
	// iterator itself, which a range-based loop does not expose.
	for (auto it = fs::recursive_directory_iterator(root);
	     it != fs::recursive_directory_iterator(); ++it) {
		const std::string name = it->path().filename().string();
		// Build output and hidden folders are not entered, so a copy of an Android.bp in there
		// adds no modules.
		if (it->is_directory() && (name == "build" || name == "out" || name[0] == '.')) {
			it.disable_recursion_pending();
			continue;
		}
		if (name != "Android.bp")
			continue;
		const std::string text = slurp(it->path());
		std::vector<BpModule> found = BpParser(text, it->path().string())
						      .modules(it->path().parent_path().string());
		modules.insert(modules.end(), found.begin(), found.end());
	}
	return modules;
}

std::string name_of(const BpModule &m)
{
	const auto it = m.fields.find("name");
	return it == m.fields.end() ? "" : it->second.text;
}

/* A cc_library_shared with its defaults applied: lists appended, defaults first. */
struct Flattened {
	std::map<std::string, std::vector<std::string>> lists;
	std::map<std::string, std::string> scalars;
};

class BpTree
{
public:
	// The map points into modules_, so it is filled after the move, and modules_ must not change
	// afterwards. If two modules share a name, the later one is found.
	explicit BpTree(std::vector<BpModule> modules) : modules_(std::move(modules))
	{
		for (const BpModule &m : modules_)
			by_name_[name_of(m)] = &m;
	}

	std::vector<const BpModule *> of_type(const std::string &type) const
	{
		std::vector<const BpModule *> found;
		for (const BpModule &m : modules_)
			if (m.type == type)
				found.push_back(&m);
		return found;
	}

	const BpModule *find(const std::string &name) const
	{
		const auto it = by_name_.find(name);
		return it == by_name_.end() ? nullptr : it->second;
	}

	// Resolves defaults recursively, so a cc_defaults may name others. They merge in the order
	// listed and the module's own properties come last: its lists extend theirs and its scalars
	// override theirs. Integers and nested maps are left out of the result.
	Flattened flatten(const BpModule &m) const
	{
		Flattened f;
		if (const auto d = m.fields.find("defaults"); d != m.fields.end()) {
			for (const BpValue &name : d->second.items) {
				const BpModule *defaults = find(name.text);
				// An unknown name, or one of another module type, stops the test instead of
				// silently comparing an incomplete module.
				if (!defaults || defaults->type != "cc_defaults")
					throw std::runtime_error(name_of(m) + ": no cc_defaults " +
								 name.text);
				merge(f, flatten(*defaults));
			}
		}
		Flattened own;
		for (const auto &[key, value] : m.fields) {
			if (key == "defaults" || key == "name")
				continue;
			if (value.type == BpValue::Type::list) {
				// Sources are resolved against the folder of the module that lists them. This has
				// to happen before merging, since a cc_defaults may lie in another folder than the
				// module that uses it.
				for (const BpValue &item : value.items)
					own.lists[key].push_back(
						key == "srcs" ? source(m, item.text) : item.text);
			} else if (value.type == BpValue::Type::boolean) {
				own.scalars[key] = value.boolean ? "true" : "false";
			} else if (value.type == BpValue::Type::string) {
				own.scalars[key] = value.text;
			}
		}
		merge(f, own);
		return f;
	}

private:
	static void merge(Flattened &into, const Flattened &from)
	{
		for (const auto &[key, items] : from.lists)
			into.lists[key].insert(into.lists[key].end(), items.begin(), items.end());
		for (const auto &[key, value] : from.scalars)
			into.scalars[key] = value;
	}

	/* ":group" stands for the filegroup's sources, joined by ';'. */
	std::string source(const BpModule &m, const std::string &src) const
	{
		// Normalizing turns a/../b.cpp into b.cpp, so that paths match the CMake side as plain
		// strings.
		if (src.empty() || src[0] != ':')
			return (fs::path(m.dir) / src).lexically_normal().string();
		const BpModule *group = find(src.substr(1));
		if (!group || group->type != "filegroup")
			throw std::runtime_error(name_of(m) + ": no filegroup " + src);
		std::string joined;
		// Paths are relative to the filegroup's folder, not the user's. Items x.cpp and y.cpp in
		// folder /g become "/g/x.cpp;/g/y.cpp", which split_sources() takes apart again.
		for (const BpValue &item : group->fields.at("srcs").items)
			joined += (joined.empty() ? "" : ";") +
				  (fs::path(group->dir) / item.text).lexically_normal().string();
		return joined;
	}

	std::vector<BpModule> modules_;
	std::map<std::string, const BpModule *> by_name_;
};

std::set<std::string> split_sources(const std::vector<std::string> &entries)
{
	std::set<std::string> sources;
	for (const std::string &entry : entries) {
		size_t start = 0;
		while (start <= entry.size()) {
			// With "a;b" the first turn ends at 1 and yields a; the second finds no separator,
			// ends at the size, 3, and yields b; start is then 4 and the loop stops.
			const size_t end = std::min(entry.find(';', start), entry.size());
			sources.insert(entry.substr(start, end - start));
			start = end + 1;
		}
	}
	return sources;
}

// Empty strings are dropped, so an empty entry in the JSON does not count as a flag, source or
// library.
std::vector<std::string> strings_of(const json &list)
{
	std::vector<std::string> items;
	for (const json &item : list)
		if (!item.get<std::string>().empty())
			items.push_back(item.get<std::string>());
	return items;
}

/* Flags of the development machine's build that a vendor build does not carry. */
bool host_only_flag(const std::string &flag)
{
	// rfind with position 0 is a prefix test, so it covers the sanitizer flags whatever follows
	// the prefix.
	return flag.rfind("-fsanitize", 0) == 0 || flag.rfind("-fno-sanitize", 0) == 0 ||
	       flag == "-fno-omit-frame-pointer" || flag == "-msse2" || flag == "-mfpmath=sse" ||
	       /* Soong links libgcc statically and rejects undefined symbols by default. */
	       flag == "-static-libgcc" || flag == "-Wl,--no-undefined";
}

std::set<std::string> without_host_flags(const std::vector<std::string> &flags)
{
	std::set<std::string> kept;
	for (const std::string &f : flags)
		if (!host_only_flag(f))
			kept.insert(f);
	return kept;
}

// A missing file reads as empty text, which json::parse rejects with an exception, so the test
// fails rather than pass with no targets.
json cmake_targets()
{
	return json::parse(slurp(PLUGIN_TARGETS_JSON));
}

// Goes through the CMake targets looking for their modules, then through the modules looking for
// their targets. Flags, sources and libraries are compared as sets: order and repetition do not
// count.
TEST(AndroidBp, EveryCMakePluginHasAMatchingSoongModule)
{
	const json targets = cmake_targets();
	ASSERT_EQ(targets.size(), size_t(CAMCAL_PLUGIN_COUNT))
		<< "every EEPROM and actuator library of the registry, cmake/modules.cmake";
	const BpTree tree(all_bp_modules());

	std::set<std::string> cmake_names;
	for (const json &t : targets) {
		const std::string name = t["name"];
		cmake_names.insert(name);
		SCOPED_TRACE(name);
		const BpModule *m = tree.find(name);
		// An assertion, not an expectation, because the next lines dereference the pointer.
		ASSERT_NE(m, nullptr) << "no Android.bp module " << name;
		EXPECT_EQ(m->type, "cc_library_shared");
		const Flattened f = tree.flatten(*m);

		std::set<std::string> cmake_sources;
		for (const std::string &src : strings_of(t["sources"]))
			cmake_sources.insert((fs::path(t["source_dir"].get<std::string>()) / src)
						     .lexically_normal()
						     .string());
		const auto srcs = f.lists.find("srcs");
		EXPECT_EQ(srcs == f.lists.end() ? std::set<std::string>{}
						: split_sources(srcs->second),
			  cmake_sources);

		std::set<std::string> bp_defines, bp_flags;
		if (const auto cflags = f.lists.find("cflags"); cflags != f.lists.end())
			for (const std::string &flag : cflags->second)
				(flag.rfind("-D", 0) == 0 ? bp_defines : bp_flags)
					.insert(flag.rfind("-D", 0) == 0 ? flag.substr(2) : flag);
		const std::vector<std::string> defines = strings_of(t["definitions"]);
		EXPECT_EQ(bp_defines, std::set<std::string>(defines.begin(), defines.end()));
		EXPECT_EQ(bp_flags, without_host_flags(strings_of(t["options"])));

		const auto ldflags = f.lists.find("ldflags");
		EXPECT_EQ(ldflags == f.lists.end() ? std::set<std::string>{}
						   : std::set<std::string>(ldflags->second.begin(),
									   ldflags->second.end()),
			  without_host_flags(strings_of(t["link_options"])));

		std::set<std::string> cmake_libs;
		// CMake's entries lack the prefix that Soong module names carry: log is compared as
		// liblog.
		for (const std::string &lib : strings_of(t["libraries"]))
			cmake_libs.insert("lib" + lib);
		const auto shared = f.lists.find("shared_libs");
		EXPECT_EQ(shared == f.lists.end() ? std::set<std::string>{}
						  : std::set<std::string>(shared->second.begin(),
									  shared->second.end()),
			  cmake_libs);

		EXPECT_EQ(f.scalars.count("vendor") ? f.scalars.at("vendor") : "", "true");
		EXPECT_EQ(f.scalars.count("compile_multilib") ? f.scalars.at("compile_multilib")
							      : "",
			  "32");
	}

	// The other direction: a shared library known to Soong alone would go unnoticed in the loop
	// above.
	for (const BpModule *m : tree.of_type("cc_library_shared"))
		EXPECT_TRUE(cmake_names.count(name_of(*m)))
			<< name_of(*m) << " is not built by CMake";
}

TEST(AndroidBp, FamiliesNeedTheirOwnLibraries)
{
	const BpTree tree(all_bp_modules());
	// Here the lists are compared as vectors, so the order counts, with the libraries from
	// defaults first.
	auto libs = [&](const std::string &name) {
		const BpModule *m = tree.find(name);
		// A placeholder entry, since an empty list would let the two empty() checks below pass for
		// a module that does not exist.
		if (!m)
			return std::vector<std::string>{ "missing module" };
		const Flattened f = tree.flatten(*m);
		const auto it = f.lists.find("shared_libs");
		return it == f.lists.end() ? std::vector<std::string>{} : it->second;
	};
	const std::vector<std::string> rear = { "libmmcamera_eeprom_util", "liblog", "libcutils" };
	EXPECT_EQ(libs("libmmcamera_quarv_imx486_ofilm_ii_eeprom"), rear);
	EXPECT_EQ(libs("libmmcamera_quarv_imx376_sunny_back_iii_eeprom"), rear);
	EXPECT_EQ(libs("libmmcamera_quarv_imx376_ofilm_front_ii_eeprom"),
		  (std::vector<std::string>{ "libmmcamera_eeprom_util", "liblog" }));
	EXPECT_TRUE(libs("libactuator_quarv_ov16885_fp5510a").empty());
	EXPECT_TRUE(libs("libactuator_quarv_imx376_ofilm_back_ii_dw9763").empty());
}

TEST(AndroidBp, ParserRejectsWhatItDoesNotUnderstand)
{
	const std::string good = "cc_defaults { name: \"x\", srcs: [\"a.cpp\", \"b.cpp\"], vendor: "
				 "true, m: { k: 1 } }";
	EXPECT_EQ(BpParser(good, "good").modules("/d").at(0).fields.at("srcs").items.size(), 2u);
	// In turn: an assignment, a bare word as a value, a missing comma between properties, and a
	// list closed by a brace.
	for (const std::string bad :
	     { "x = [\"a\"]", "m { a: b }", "m { a: \"b\" c: 1 }", "m { a: [\"b\" }" })
		EXPECT_THROW(BpParser(bad, "bad").modules("/d"), std::runtime_error) << bad;
}

} // namespace
