// SPDX-License-Identifier: Apache-2.0
/*
 * libcutils stand-in: property_get over a fixed in-process store.
 */
#include <cstring>

#include <pthread.h>

#include "platform/property_store.h"

namespace {

// Keeps string properties in a fixed array, where the first g_used entries are live and are
// searched linearly by key. Setting a property overwrites its entry or appends one, and reading
// falls back to the caller's default. One mutex guards the entries and both counters, so the
// public functions take it and find relies on its caller holding it.
struct property_entry {
	char key[kPropertyKeyBytes];
	char value[kPropertyValueBytes];
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
property_entry g_entries[kPropertyStoreRoom];
size_t g_used;
unsigned g_reads;

property_entry *find(const char *key)
{
	for (size_t i = 0; i < g_used; i++)
		if (strcmp(g_entries[i].key, key) == 0)
			return &g_entries[i];
	return nullptr;
}

/* Copies at most 91 characters and always terminates; returns the length. */
int copy_value(char *to, const char *from)
{
	// One byte is held back for the terminator, so the destination needs room for
	// kPropertyValueBytes.
	const size_t length = strnlen(from, kPropertyValueBytes - 1);
	memcpy(to, from, length);
	to[length] = '\0';
	return static_cast<int>(length);
}

} // namespace

int property_get(const char *key, char *value, const char *default_value)
{
	pthread_mutex_lock(&g_lock);
	// Counts every call, including those with a null key or an unknown one.
	g_reads++;
	const property_entry *entry = key ? find(key) : nullptr;
	int length;
	// A property stored as an empty string counts as unset and yields the default.
	if (entry && entry->value[0] != '\0')
		length = copy_value(value, entry->value);
	else
		length = copy_value(value, default_value ? default_value : "");
	pthread_mutex_unlock(&g_lock);
	return length;
}

int property_store_set(const char *key, const char *value)
{
	// Overlong keys are refused rather than cut, since two cut keys could collide.
	if (!key || strlen(key) >= kPropertyKeyBytes)
		return -1;
	pthread_mutex_lock(&g_lock);
	property_entry *entry = find(key);
	// A full store still accepts new values for keys it already holds.
	if (!entry && g_used < kPropertyStoreRoom) {
		entry = &g_entries[g_used++];
		copy_value(entry->key, key);
	}
	if (entry)
		copy_value(entry->value, value ? value : "");
	pthread_mutex_unlock(&g_lock);
	return entry ? 0 : -1;
}

void property_store_clear(void)
{
	pthread_mutex_lock(&g_lock);
	// Old entries stay in memory but are out of find's reach, and later sets overwrite them.
	g_used = 0;
	g_reads = 0;
	pthread_mutex_unlock(&g_lock);
}

unsigned property_store_reads(void)
{
	pthread_mutex_lock(&g_lock);
	const unsigned reads = g_reads;
	pthread_mutex_unlock(&g_lock);
	return reads;
}
