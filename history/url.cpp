// SPDX-License-Identifier: Apache-2.0
#include <string_view>

#include "history/store.h"

namespace history {

namespace {

/* postgresql://user:secret@host/db?password=x -> postgresql://user@host/db?password=... */
std::string without_password(std::string uri)
{
	const size_t scheme = uri.find("://");
	const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
	const size_t end = uri.find_first_of("/?", authority);
	const size_t at = uri.rfind('@', end == std::string::npos ? uri.size() : end);
	if (at != std::string::npos && at >= authority) {
		const size_t colon = uri.find(':', authority);
		if (colon != std::string::npos && colon < at)
			uri.erase(colon, at - colon);
	}
	for (size_t p = uri.find("password="); p != std::string::npos;
	     p = uri.find("password=", p + 1)) {
		if (p > 0 && uri[p - 1] != '?' && uri[p - 1] != '&')
			continue;
		const size_t value = p + 9;
		const size_t stop = uri.find('&', value);
		uri.replace(value, (stop == std::string::npos ? uri.size() : stop) - value, "...");
	}
	return uri;
}

} // namespace

history_url parse_url(const std::string &url)
{
	const std::string_view u = url;
	if (u.starts_with("postgresql://") || u.starts_with("postgres://"))
		return { history_url::engine::postgresql, url, without_password(url) };
	if (u.starts_with("sqlite:"))
		return { history_url::engine::sqlite, url.substr(7), url };
	return { history_url::engine::sqlite, url, url };
}

std::unique_ptr<store> open_store(const history_url &url, access mode)
{
	if (url.target.empty())
		throw store_error("no database named");
	if (url.kind == history_url::engine::postgresql)
		return open_postgresql(url.target, mode);
	return open_sqlite(url.target, mode);
}

int64_t single_integer(store &db, const std::string &sql, const std::vector<value> &params)
{
	int64_t result = 0;
	bool found = false;
	db.query(sql, params, [&](const row &r) {
		if (!found)
			result = r.null(0) ? 0 : r.integer(0);
		found = true;
	});
	if (!found)
		throw store_error("no row for: " + sql);
	return result;
}

} // namespace history
