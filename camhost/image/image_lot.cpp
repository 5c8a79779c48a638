// SPDX-License-Identifier: Apache-2.0
/*
 * camhost image --lot: dumps scattered around the module's sample. Every
 * scattered value is the sample's value times (1 + share * z), z a normal
 * deviate truncated at kScatterLimit standard deviations, so that a clean
 * dump never lies 5 median absolute deviations out (1.6 sigma is about
 * 2.4 MAD, which leaves room for the noisy MAD of a small lot). A quantity
 * that follows from two values (a corner, a falloff, the AF range) is
 * dominated by one deviate, so that it stays inside too. The deviates come
 * from a splitmix64 stream and a sum of twelve uniforms: only integer and
 * basic floating arithmetic, so every build writes the same bytes for the
 * same seed. Identities are a real lot's: the maker's module id of the
 * sample in every dump, and a few consecutive build days.
 */
#include "camhost/image/image_lot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "camhost/io/file_io.h"
#include "camhost/image/image_builder.h"
#include "camhost/io/input_error.h"
#include "camhost/image/samples.h"

namespace camhost {

using nlohmann::json;

namespace {

constexpr double kScatterLimit = 1.6;
/* The planted out-of-range value: far above the 4.0 that check warns about. */
constexpr double kOutOfRangeRatio = 4.5;
/* The build days have a stream of their own: a seed's calibration scatter stays as it was. */
constexpr uint64_t kDaysStream = 0x6275696c64646179ull;

class deviates
{
public:
	explicit deviates(uint64_t seed) : state_(seed) {}

	uint64_t next()
	{
		uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
		return z ^ (z >> 31);
	}

	/* In [0, 1), 53 bits. */
	double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

	/* Approximately standard normal, within +-kScatterLimit. */
	double normal()
	{
		for (;;) {
			double sum = 0.0;
			for (int i = 0; i < 12; i++)
				sum += uniform();
			const double z = sum - 6.0;
			if (z >= -kScatterLimit && z <= kScatterLimit)
				return z;
		}
	}

	double scatter(double value, double share) { return value * (1.0 + share * normal()); }

private:
	uint64_t state_;
};

void scatter_number(json &object, const char *key, double share, deviates &rng, bool integer)
{
	if (!object.contains(key))
		return;
	const double v = rng.scatter(object[key].get<double>(), share);
	if (integer)
		object[key] = static_cast<int64_t>(std::round(v));
	else
		object[key] = v;
}

void shift_number(json &object, const char *key, double sigma, deviates &rng)
{
	const double v = object.contains(key) ? object[key].get<double>() : 0.0;
	object[key] = v + sigma * rng.normal();
}

void advance_days(json &identity, unsigned days)
{
	using namespace std::chrono;
	const year_month_day date = sys_days(year(identity["year"].get<int>()) /
					     month(identity["month"].get<unsigned>()) /
					     day(identity["day"].get<unsigned>())) +
				    std::chrono::days(days);
	identity["year"] = int(date.year());
	identity["month"] = unsigned(date.month());
	identity["day"] = unsigned(date.day());
}

/*
 * A lot is built on 3 to 5 consecutive days, the first up to 2 days after
 * the sample's date; the days are shared out evenly in file order.
 */
unsigned build_day(unsigned index, unsigned dumps, uint64_t seed)
{
	deviates rng(seed ^ kDaysStream);
	const unsigned after_sample = unsigned(rng.next() % 3);
	const unsigned days = std::min(3 + unsigned(rng.next() % 3), dumps);
	return after_sample + unsigned(uint64_t(index) * days / dumps);
}

/* The sample's module id is its maker's, the same in every dump; only the date moves. */
void scatter_identity(json &identity, unsigned index, unsigned day, const family_layout &layout)
{
	advance_days(identity, day);
	if (!find_layout_field(layout.fields, "identity", "extra"))
		return;
	/* Module information with undecoded bytes has room for a serial after the sample's. */
	json extra = identity.contains("extra") ? identity["extra"] : json::array();
	for (int shift = 16; shift >= 0; shift -= 8)
		extra.push_back((index + 1) >> shift & 0xff);
	identity["extra"] = extra;
}

/* One deviate for the level, one for the shape (radial and quartic together), a small tilt. */
void scatter_surface(json &surface, double level_share, double shape_share, double tilt,
		     deviates &rng)
{
	if (!surface.is_object())
		return;
	scatter_number(surface, "centre", level_share, rng, false);
	const double shape = 1.0 + shape_share * rng.normal();
	for (const char *key : { "radial", "quartic" })
		if (surface.contains(key))
			surface[key] = surface[key].get<double>() * shape;
	shift_number(surface, "x", tilt, rng);
	shift_number(surface, "y", tilt, rng);
}

json scattered_description(const json &sample, unsigned index, unsigned day,
			   const family_layout &layout, deviates &rng)
{
	json d = sample;
	d.erase("comment");
	if (d.contains("identity"))
		scatter_identity(d["identity"], index, day, layout);
	if (d.contains("af")) {
		json &af = d["af"];
		const int64_t infinity0 = af["infinity"], macro0 = af["macro"];
		/* The range carries most of the spread, the infinity code a little. */
		const int64_t infinity = std::llround(double(infinity0) + 6.0 * rng.normal());
		const int64_t macro =
			infinity + std::llround(double(macro0 - infinity0) + 20.0 * rng.normal());
		/* The up and down codes keep their distance from the codes they follow. */
		if (af.contains("down"))
			af["down"] = std::max<int64_t>(0, af["down"].get<int64_t>() - infinity0 +
								  infinity);
		if (af.contains("up"))
			af["up"] = af["up"].get<int64_t>() - macro0 + macro;
		if (af.contains("up_down"))
			af["up_down"] = af["up_down"].get<int64_t>() +
					(infinity - infinity0 + macro - macro0) / 2;
		af["infinity"] = infinity;
		af["macro"] = macro;
	}
	if (d.contains("awb"))
		for (const char *key : { "r_over_gr", "b_over_gr", "gb_over_gr" })
			scatter_number(d["awb"], key, 0.02, rng, false);
	if (d.contains("lsc"))
		for (const char *channel : { "r", "gr", "gb", "b" })
			scatter_surface(d["lsc"][channel], 0.01, 0.04, 1.0, rng);
	if (d.contains("pdaf"))
		for (const char *side : { "left", "right" })
			scatter_surface(d["pdaf"][side], 0.02, 0.02, 1.0, rng);
	if (d.contains("aec")) {
		json &aec = d["aec"];
		scatter_number(aec, "brightness_ratio", 0.01, rng, true);
		scatter_number(aec, "master_gain", 0.02, rng, true);
		scatter_number(aec, "aux_gain", 0.02, rng, true);
		scatter_number(aec, "master_linecount", 0.01, rng, true);
		scatter_number(aec, "aux_linecount", 0.01, rng, true);
	}
	return d;
}

std::string file_name(const module_desc &module, unsigned index, unsigned count)
{
	const size_t width = std::max<size_t>(5, std::to_string(count).size());
	return fmt::format("{}_{:0{}}.bin", module.name, index + 1, width);
}

/* A folder that holds anything is replaced only when asked: it may be an older lot. */
void refuse_unless_empty(const std::string &dir, const std::string &what, bool force)
{
	namespace fs = std::filesystem;
	if (force || !fs::is_directory(dir))
		return;
	struct kind {
		fs::file_type type;
		const char *one, *many;
		size_t count = 0;
	};
	/* The last counts every other type. */
	kind kinds[] = { { fs::file_type::regular, "file", "files" },
			 { fs::file_type::directory, "folder", "folders" },
			 { fs::file_type::symlink, "symbolic link", "symbolic links" },
			 { fs::file_type::unknown, "other entry", "other entries" } };
	std::error_code ec;
	for (const auto &entry : fs::directory_iterator(dir, ec)) {
		const fs::file_type type = entry.symlink_status(ec).type();
		std::find_if(kinds, kinds + 3, [type](const kind &k) {
			return k.type == type;
		})->count++;
	}
	if (ec)
		throw input_error(what + ": cannot read the folder: " + ec.message());
	std::vector<std::string> parts; /* "200 files", "3 files", "1 folder" */
	size_t entries = 0;
	for (const kind &k : kinds) {
		if (k.count)
			parts.push_back(std::to_string(k.count) + " " +
					(k.count == 1 ? k.one : k.many));
		entries += k.count;
	}
	if (entries == 0)
		return;
	std::string held;
	for (size_t i = 0; i < parts.size(); i++)
		held += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
	throw input_error(what + ": the folder holds " + held + "; --force replaces " +
			  (entries == 1 ? "it" : "them"));
}

} // namespace

void write_lot(const module_desc &module, const lot_plan &plan, const std::string &dir,
	       const std::function<void(const json &)> &announce)
{
	if (plan.count == 0)
		throw input_error("--lot: expected at least 1 dump");
	if (!(plan.faults >= 0.0 && plan.faults <= 1.0))
		throw input_error("--faults: expected a share from 0 to 1, found " +
				  std::to_string(plan.faults));
	const std::string shown = without_trailing_slashes(dir);
	const std::string what = "-o " + shown;
	staged_folder folder(dir, what);
	refuse_unless_empty(dir, what, plan.force);

	const json sample =
		parse_description(std::string(sample_description(module)), "built-in sample");
	const std::span<const layout_block> blocks = module.layout->blocks;
	deviates rng(plan.seed);
	json files = json::array();
	json planted = json::array();
	std::optional<std::pair<std::string, std::vector<uint8_t>>> last_clean;

	for (unsigned i = 0; i < plan.count; i++) {
		json description = scattered_description(
			sample, i, build_day(i, plan.count, plan.seed), *module.layout, rng);
		const std::string name = file_name(module, i, plan.count);
		image_options options;
		json fault = nullptr;
		std::vector<uint8_t> image;
		if (rng.uniform() < plan.faults) {
			unsigned kind = unsigned(rng.next() % 4);
			const std::string block = blocks[rng.next() % blocks.size()].name;
			if (kind == 3 && !last_clean)
				kind = 1; /* nothing to copy yet */
			switch (kind) {
			case 0:
				options.empty.push_back(block);
				fault = { { "fault", "empty block" }, { "block", block } };
				break;
			case 1:
				options.broken.push_back(block);
				fault = { { "fault", "broken checksum" }, { "block", block } };
				break;
			case 2:
				description["awb"]["r_over_gr"] = kOutOfRangeRatio;
				fault = { { "fault", "out of range" },
					  { "field", "awb.r_over_gr" },
					  { "value", kOutOfRangeRatio } };
				break;
			default:
				image = last_clean->second;
				fault = { { "fault", "duplicate" }, { "of", last_clean->first } };
				break;
			}
		}
		if (image.empty())
			image = build_image(module, description, options);
		write_file(folder.path() + "/" + name, shown + "/" + name, image.data(),
			   image.size());
		files.push_back(name);
		if (fault.is_null()) {
			last_clean.emplace(name, std::move(image));
		} else {
			fault["file"] = name;
			planted.push_back(fault);
		}
	}

	const json manifest = { { "module", module.name }, { "seed", plan.seed },
				{ "count", plan.count },   { "faults", plan.faults },
				{ "files", files },	   { "planted", planted } };
	announce(manifest);
	folder.commit();
}

} // namespace camhost
