/**
 * The message set between a composition process and its runner (shared by both sides).
 *
 * Transport: ZeroMQ over local `ipc://` addresses only. The composition answers requests at
 * its control address as a REP socket does (each reply in its request's envelope) and
 * publishes at its telemetry address; a client connects a REQ (or DEALER) and a SUB socket.
 * runner/README.md describes the traffic in full.
 *
 * Control: each request is one frame holding a JSON object with a text member "op" and the
 * members that op names; each reply is one frame holding a JSON object with "ok" (boolean)
 * and either the op's results or "error" (a text). A request that is not a JSON object, has
 * no known "op", lacks a member or has one of the wrong type gets {"ok":false,"error":...}
 * and changes nothing.
 *
 * Telemetry: two frames, the kind (a text below) and a JSON object.
 */
#pragma once

// ---- control: ops and their members ----

/// {"op":"ping","token":integer?} -> {"ok":true,"paused":bool,"stopped":bool}; also
/// publishes a "pong" telemetry message carrying the token (0 when absent), so that a runner
/// can tell when its subscription has arrived.
#define ZEM_RUNNER_OP_PING "ping"
/// {"op":"pause"} and {"op":"unpause"} -> {"ok":true}
#define ZEM_RUNNER_OP_PAUSE "pause"
#define ZEM_RUNNER_OP_UNPAUSE "unpause"
/// {"op":"stop"} -> {"ok":true}, sent before the composition stops; the process then exits.
#define ZEM_RUNNER_OP_STOP "stop"
/// {"op":"getPublishedPorts"} -> {"ok":true,"inputs":[P...],"outputs":[P...]}, where each P
/// is {"name":text,"type":text,"details":text (a JSON text, as the composition gives it)}.
#define ZEM_RUNNER_OP_GET_PUBLISHED_PORTS "getPublishedPorts"
/// {"op":...,"name":text,"serialization":integer?} -> {"ok":true,"value":text or null}.
/// Serialization 0 is the summary, 1 (the default) the text form, 2 the interprocess form.
#define ZEM_RUNNER_OP_GET_PUBLISHED_INPUT_PORT_VALUE "getPublishedInputPortValue"
#define ZEM_RUNNER_OP_GET_PUBLISHED_OUTPUT_PORT_VALUE "getPublishedOutputPortValue"
/// {"op":...,"name":text,"value":text} -> {"ok":true}
#define ZEM_RUNNER_OP_SET_PUBLISHED_INPUT_PORT_VALUE "setPublishedInputPortValue"
/// {"op":...,"names":[text...]} -> {"ok":true}; fires one event into the published inputs.
#define ZEM_RUNNER_OP_FIRE_PUBLISHED_INPUT_PORT_EVENT "firePublishedInputPortEvent"
/// {"op":...,"port":text,"value":text} -> {"ok":true}; sets any input port by identifier.
#define ZEM_RUNNER_OP_SET_INPUT_PORT_VALUE "setInputPortValue"
/// {"op":...,"port":text} -> {"ok":true}; asks for (or stops) port summaries in telemetry.
/// The port "*" stands for every port.
#define ZEM_RUNNER_OP_SUBSCRIBE_PORT_DATA "subscribePortData"
#define ZEM_RUNNER_OP_UNSUBSCRIBE_PORT_DATA "unsubscribePortData"

#define ZEM_RUNNER_KEY_OP "op"
#define ZEM_RUNNER_KEY_OK "ok"
#define ZEM_RUNNER_KEY_ERROR "error"
#define ZEM_RUNNER_KEY_TOKEN "token"
#define ZEM_RUNNER_KEY_PAUSED "paused"
#define ZEM_RUNNER_KEY_STOPPED "stopped"
#define ZEM_RUNNER_KEY_NAME "name"
#define ZEM_RUNNER_KEY_NAMES "names"
#define ZEM_RUNNER_KEY_TYPE "type"
#define ZEM_RUNNER_KEY_DETAILS "details"
#define ZEM_RUNNER_KEY_INPUTS "inputs"
#define ZEM_RUNNER_KEY_OUTPUTS "outputs"
#define ZEM_RUNNER_KEY_VALUE "value"
#define ZEM_RUNNER_KEY_SERIALIZATION "serialization"
#define ZEM_RUNNER_KEY_PORT "port"
#define ZEM_RUNNER_ALL_PORTS "*"

/// Requests larger than this get an error reply (the transport drops a peer only past four
/// times it).
#define ZEM_RUNNER_MAX_MESSAGE_BYTES (16 * 1024 * 1024)

// ---- telemetry: kinds and their bodies ----

/// {"token":integer}
#define ZEM_RUNNER_TELEMETRY_PONG "pong"
/// {"node":text}
#define ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_STARTED "nodeExecutionStarted"
#define ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_FINISHED "nodeExecutionFinished"
/// {"port":text,"event":bool,"data":bool,"summary":text or null}
#define ZEM_RUNNER_TELEMETRY_INPUT_PORTS_UPDATED "inputPortsUpdated"
#define ZEM_RUNNER_TELEMETRY_OUTPUT_PORTS_UPDATED "outputPortsUpdated"
/// {"name":text,"data":bool,"summary":text or null}
#define ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED "publishedOutputPortsUpdated"
/// {"eventId":integer}
#define ZEM_RUNNER_TELEMETRY_EVENT_FINISHED "eventFinished"
/// {"port":text}
#define ZEM_RUNNER_TELEMETRY_EVENT_DROPPED "eventDropped"

#define ZEM_RUNNER_KEY_NODE "node"
#define ZEM_RUNNER_KEY_EVENT "event"
#define ZEM_RUNNER_KEY_DATA "data"
#define ZEM_RUNNER_KEY_SUMMARY "summary"
#define ZEM_RUNNER_KEY_EVENT_ID "eventId"
