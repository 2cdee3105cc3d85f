// A test-only drag source: drags data onto an X window by the drag-and-drop protocol
// (version 5) on a connection of its own, as another application would. DISPLAY names the
// server.
//
//   zem_xdnd_source TARGET-XID [--type T]... [--uri U]... [--text S] [--at X Y]... [--leave]
//
// Offers the types (default "text/uri-list"; at most three), sends one position per --at
// (root coordinates), then drops (or leaves with --leave). Serves the data: the URIs as a
// "text/uri-list" (CR LF after each), the text as "text/plain". Prints one line per answer:
// "status ACCEPT ACTION" for each position, then "finished ACCEPTED" or "left". Exit status
// 0 when every answer came within 10 seconds, 2 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// main fills the display, target, atoms and source window before the first send; send, serve and
// await only read them.
Display *display;
Window source, target;
Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndDrop, xdndFinished, xdndLeave, xdndSelection, xdndActionCopy,
    uriList, textPlain;
std::string uriData, textData;

// Every message carries our window in l[0], so callers pass just the four remaining fields, whose
// meaning depends on the type. With an empty event mask the X server delivers the event to the
// client that created the target window.
void send(Atom type, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Writes the data to the requestor's property before sending SelectionNotify, so the property is
// complete when the requestor hears of it. A reply whose property is None is a refusal, and it is
// sent too, so that the requestor need not wait for nothing.
void serve(const XSelectionRequestEvent &request)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // The target is compared with the two types this program has data for, not with the types
    // offered by --type. Offering "image/png" is therefore possible, but a request for it is
    // refused.
    const std::string *data = request.target == uriList ? &uriData : request.target == textPlain ? &textData : nullptr;
    if (data && request.property != None) {
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(data->data()), static_cast<int>(data->size()));
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Waits for a client message of `type` to our window, serving selection requests meanwhile.
bool await(Atom type, XClientMessageEvent *answer)
{
    // The limit holds for one call: three positions and a drop can take up to 40 seconds in all.
    // The steady clock keeps changes of the system time out of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Serving requests inside this loop is what lets a drop finish, as a target normally
        // fetches the data before it sends its finished message. Other events are discarded,
        // including client messages of another type, such as a late status during the wait for the
        // finish.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest)
                serve(event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == type) {
                *answer = event.xclient;
                return true;
            }
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s TARGET-XID [--type T]... [--uri U]... [--text S] [--at X Y]... [--leave]\n",
                argv[0]);
        return 1;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    // Base 0 accepts both decimal digits and hexadecimal with 0x in front, such as 0x1a00003.
    target = static_cast<Window>(strtoul(argv[1], nullptr, 0));
    std::vector<std::string> types;
    std::vector<std::pair<int, int>> positions;
    bool leave = false;
    // Each branch takes its values by advancing i. An option short of values matches no branch and
    // ends as unknown: "--at 10" at the end of the line exits with 1, before anything is sent.
    for (int i = 2; i < argc; i++) {
        const std::string option = argv[i];
        if (option == "--type" && i + 1 < argc)
            types.push_back(argv[++i]);
        else if (option == "--uri" && i + 1 < argc)
            uriData += std::string(argv[++i]) + "\r\n";
        else if (option == "--text" && i + 1 < argc)
            textData = argv[++i];
        else if (option == "--at" && i + 2 < argc) {
            // x is read in a statement of its own because C++ leaves the order of evaluating call
            // arguments open, and two ++i in one call could swap or spoil the coordinates.
            const int x = atoi(argv[++i]);
            positions.emplace_back(x, atoi(argv[++i]));
        } else if (option == "--leave")
            leave = true;
        else {
            fprintf(stderr, "unknown option %s\n", option.c_str());
            return 1;
        }
    }
    if (types.empty())
        types.push_back("text/uri-list");
    // The enter message has three slots for types, l[2] to l[4], and typeAtoms has the same size.
    if (types.size() > 3) {
        fprintf(stderr, "at most three types\n");
        return 1;
    }
// False makes the server create an atom that does not exist yet, so this works even before another
// client has used the protocol.
#define ATOM(name) XInternAtom(display, name, False)
    xdndAware = ATOM("XdndAware");
    xdndEnter = ATOM("XdndEnter");
    xdndPosition = ATOM("XdndPosition");
    xdndStatus = ATOM("XdndStatus");
    xdndDrop = ATOM("XdndDrop");
    xdndFinished = ATOM("XdndFinished");
    xdndLeave = ATOM("XdndLeave");
    xdndSelection = ATOM("XdndSelection");
    xdndActionCopy = ATOM("XdndActionCopy");
    uriList = ATOM("text/uri-list");
    textPlain = ATOM("text/plain");
    // The window is never mapped; it serves as the identity of the source and as the owner of the
    // selection.
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    // Ownership comes before the enter message, since the server sends requests for the data to
    // the owner and a target may ask as soon as it knows of the drag.
    XSetSelectionOwner(display, xdndSelection, source, CurrentTime);

    long typeAtoms[3] = {0, 0, 0};
    for (size_t i = 0; i < types.size(); i++)
        typeAtoms[i] = static_cast<long>(XInternAtom(display, types[i].c_str(), False));
    // The top byte of l[1] holds the protocol version, giving 0x05000000. Bit 0 stays clear, which
    // says that the message itself lists all the types; unused slots are 0.
    send(xdndEnter, 5L << 24, typeAtoms[0], typeAtoms[1], typeAtoms[2]);

    int status = 0;
    for (const auto &[x, y] : positions) {
        // x goes in the upper 16 bits and y in the lower: 300, 200 becomes 0x012C00C8. The mask
        // stops the sign bits of a negative y from overwriting x.
        send(xdndPosition, 0, (static_cast<long>(x) << 16) | (y & 0xffff), CurrentTime,
             static_cast<long>(xdndActionCopy));
        XClientMessageEvent answer{};
        if (!await(xdndStatus, &answer)) {
            printf("no status\n");
            status = 2;
            break;
        }
        // An action of 0 means none and has no name to look up. The name is allocated by Xlib,
        // hence the XFree below.
        char *action = answer.data.l[4] ? XGetAtomName(display, static_cast<Atom>(answer.data.l[4])) : nullptr;
        printf("status %ld %s\n", answer.data.l[1] & 1, action ? action : "None");
        // Flushed for each position, so that a reader on a pipe sees the answer while the drag is
        // still going on.
        fflush(stdout);
        if (action)
            XFree(action);
    }
    // After a missing status neither a leave nor a drop is sent.
    if (status == 0) {
        if (leave) {
            send(xdndLeave, 0, 0, 0, 0);
            // A leave has no answer to wait for, so the round trip makes sure that the server has
            // handled the message before the connection closes.
            XSync(display, False);
            printf("left\n");
        } else {
            // The drop does not depend on the statuses: it is sent even when the last one refused,
            // and directly after the enter message when no --at was given.
            send(xdndDrop, 0, CurrentTime, 0, 0);
            XClientMessageEvent answer{};
            if (await(xdndFinished, &answer))
                printf("finished %ld\n", answer.data.l[1] & 1);
            else {
                printf("no finish\n");
                status = 2;
            }
        }
    }
    fflush(stdout);
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return status;
}
