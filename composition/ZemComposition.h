/**
 * The composition "Quellora" as the runtime and the runner reach it: the entry points that
 * the runtime calls by name, and the published-port interface.
 *
 * Every function has C linkage and is exported from the executable. Each function that
 * reaches the graph makes its own composition state for "Top" and frees it before it
 * returns. They may be called from any thread once `zemSetup` has run, except that the
 * lifecycle entry points run in their fixed order (setup, instance init, trigger start; at
 * stop trigger stop, instance fini, cleanup).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- lifecycle (called by the runtime) ----
void zemSetup(void);
void zemCleanup(void);
void zemInstanceInit(void);
void zemInstanceFini(void);
void zemInstanceTriggerStart(void);
/// Once this returns no trigger worker and no chain is running, and no audio event starts.
void zemInstanceTriggerStop(void);
/// Always false.
bool zemShouldShowSplashWindow(void);

// ---- any port by identifier ----
/// Writes the port ("Node:port") from text: locked, propagated, reported, old value
/// released. The text stays the caller's. An unknown identifier does nothing.
void zemSetInputPortValue(const char *portIdentifier, const char *valueText);

// ---- published ports ----
int32_t getPublishedInputPortCount(void);   ///< 10
int32_t getPublishedOutputPortCount(void);  ///< 1
/// Static arrays owned by the program (never freed, never changed), in published order.
const char *const *getPublishedInputPortNames(void);
const char *const *getPublishedOutputPortNames(void);
const char *const *getPublishedInputPortTypes(void);
const char *const *getPublishedOutputPortTypes(void);
const char *const *getPublishedInputPortDetails(void);
const char *const *getPublishedOutputPortDetails(void);
/// New heap text that the caller frees, or null for an unknown name. Serialization 0 gives
/// the summary, 1 the text form, any other value the interprocess form where the type has
/// one.
char *getPublishedInputPortValue(const char *portName, int32_t serialization);
char *getPublishedOutputPortValue(const char *portName, int32_t serialization);
/// Sets a published input (names compare exactly; an unknown one does nothing). The new
/// value reaches the nodes it feeds at once; it is rendered by the next event. The texts stay
/// the caller's.
void setPublishedInputPortValue(const char *portName, const char *valueText);
/// Fires one event into the published inputs, with an event on each named input (unknown
/// names are skipped; no name at all still fires). The names are borrowed for the call.
void firePublishedInputPortEvent(const char *const *portNames, uint32_t count);

#ifdef __cplusplus
}
#endif
