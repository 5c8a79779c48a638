/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What the host side refuses: a library that does not load or lacks its
 * entry points, a descriptor whose counts exceed their room, an image
 * shorter than a read asks for. The message names what was found and
 * what was expected; the tools report it as their own bad input.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace sensor_host {

class host_error : public std::runtime_error
{
public:
	explicit host_error(const std::string &what) : std::runtime_error(what) {}
};

} // namespace sensor_host
