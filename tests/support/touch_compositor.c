// A Wayland compositor for the phone tests: one headless output (a phone's
// 720 x 1440 at scale 2 unless told otherwise), every toplevel maximised over
// the whole output as a phone shell does, and a seat with touch, pointer and
// keyboard that the test drives by writing lines to standard input:
//
//   tap X Y                a finger down and up at X Y (logical pixels)
//   down ID X Y | move ID X Y | up ID
//                          one finger of a touch, step by step
//   swipe X1 Y1 X2 Y2 N    a finger drawn from one point to the other in N steps
//   click X Y              the pointer moved there and its left button clicked
//   key CODE               an evdev key code pressed and released
//   type TEXT              lower-case letters, digits, space, '.', '@', '-'
//   output W H             the output becomes W x H pixels (a rotation)
//   area W H               the toplevels get W x H logical pixels (less than
//                          the output when an on-screen keyboard takes the rest)
//   sync                   answers once the toplevel has drawn its last
//                          configured size
//
// Each command is answered on standard output by "ok" (or "error ...") once
// done; the toplevel's commits at a new size are told as "size W H". Started
// with the name of the socket to make (WAYLAND_DISPLAY for the clients) and,
// optionally, the output's size and scale: touch-compositor NAME [W H SCALE].

#define _POSIX_C_SOURCE 200809L
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/interfaces/wlr_input_device.h>
#include <wlr/interfaces/wlr_keyboard.h>
#include <wlr/render/allocator.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_data_device.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_screencopy_v1.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_server_decoration.h>
#include <wlr/types/wlr_xdg_output_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <wlr/util/log.h>
#include <xkbcommon/xkbcommon.h>

struct server {
  struct wl_display* display;
  struct wlr_backend* backend;
  struct wlr_renderer* renderer;
  struct wlr_allocator* allocator;
  struct wlr_scene* scene;
  struct wlr_output_layout* layout;
  struct wlr_output* output;
  struct wlr_scene_output* scene_output;
  struct wlr_seat* seat;
  // A keyboard with no hardware behind it: press_key hands its keys straight to the seat, and its
  // keymap and modifiers are what keyboard focus sends to clients.
  struct wlr_input_device keyboard_device;
  struct wlr_keyboard keyboard;
  struct wlr_xdg_shell* xdg_shell;
  // Every toplevel, newest first, because new_xdg_surface inserts at the head; top_toplevel relies
  // on that order.
  struct wl_list toplevels;
  // Set from the output's pixels divided by the scale, e.g. the default 720 x 1440 at scale 2
  // gives 360 x 720, or directly by the "area" command.
  int area_width, area_height;  // logical pixels the toplevels fill
  float scale;
  int pointer_down;
  struct wl_listener new_output, output_frame, new_xdg_surface;
  struct wl_event_source* input;
  // The command being gathered; handle_input may receive a line over several reads, and a line is
  // run at its newline or once 4095 characters fill the buffer, leaving room for the terminator.
  char line[4096];
  size_t line_length;
  // A "sync" waits for the toplevel to commit the size last configured.
  int sync_waiting;
};

// One xdg toplevel, freed by toplevel_destroy; the committed size starts at zero from calloc, so
// the first commit with a real geometry is always reported.
struct toplevel {
  struct wl_list link;
  struct server* server;
  struct wlr_xdg_surface* xdg;
  struct wlr_scene_node* node;
  int committed_width, committed_height;
  struct wl_listener map, destroy, commit, request_maximize;
};

// Milliseconds of the monotonic clock for event timestamps, cut to 32 bits, so the value wraps
// after about 49 days.
static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Flushed at once because standard output is a pipe to the test, where it would otherwise be
// block-buffered and an answer could wait indefinitely.
static void reply(const char* text) {
  printf("%s\n", text);
  fflush(stdout);
}

// Sends every window the same state a phone shell gives: maximised, active and exactly the area's
// size; used on creation, on maximise requests and on each area change.
static void configure_toplevel(struct toplevel* t) {
  struct server* s = t->server;
  wlr_xdg_toplevel_set_maximized(t->xdg, true);
  wlr_xdg_toplevel_set_activated(t->xdg, true);
  wlr_xdg_toplevel_set_size(t->xdg, (uint32_t)s->area_width, (uint32_t)s->area_height);
}

// The newest toplevel on screen (a client may keep others unmapped).
static struct toplevel* top_toplevel(struct server* s) {
  struct toplevel* t;
  wl_list_for_each(t, &s->toplevels, link) {
    if (t->xdg->mapped) return t;
  }
  return NULL;
}

// True only when the newest mapped toplevel's last committed geometry equals the area; with no
// mapped toplevel it is false, so a sync waits for the first map.
static int sync_done(struct server* s) {
  struct toplevel* t = top_toplevel(s);
  if (!t) return 0;
  return t->committed_width == s->area_width && t->committed_height == s->area_height;
}

// The toplevel (or popup) surface under a point of the output, and the
// point in its own coordinates.
static struct wlr_surface* surface_at(struct server* s, double x, double y, double* sx,
                                      double* sy) {
  // Searches the whole scene, popups included, since their trees hang under their parent's; the
  // one output sits at 0,0 of the layout, so command coordinates are scene coordinates.
  struct wlr_scene_node* node = wlr_scene_node_at(&s->scene->node, x, y, sx, sy);
  // A hit on any node that is not a surface counts as nothing there.
  if (!node || node->type != WLR_SCENE_NODE_SURFACE) return NULL;
  return wlr_scene_surface_from_node(node)->surface;
}

static void focus_keyboard(struct server* s, struct wlr_surface* surface) {
  // A repeated enter to the already focused surface is skipped, so tapping inside the focused
  // window sends the client no new keyboard enter.
  if (!surface || s->seat->keyboard_state.focused_surface == surface) return;
  wlr_seat_keyboard_notify_enter(s->seat, surface, s->keyboard.keycodes, s->keyboard.num_keycodes,
                                 &s->keyboard.modifiers);
}

// Returns 0 when the point hits no surface, so the caller answers "error nothing there"; the
// window size and mapped flag on standard error help tell a missing window from a miss.
static int touch_down(struct server* s, int id, double x, double y) {
  double sx, sy;
  struct wlr_surface* surface = surface_at(s, x, y, &sx, &sy);
  if (!surface) {
    struct toplevel* t = top_toplevel(s);
    fprintf(stderr, "touch-compositor: nothing at %.1f,%.1f (window %dx%d, mapped %d)\n", x, y,
            t ? t->committed_width : 0, t ? t->committed_height : 0, t ? t->xdg->mapped : 0);
    return 0;
  }
  // Keyboard focus follows the touched surface, so a tap into a text field lets later "type"
  // commands reach it.
  focus_keyboard(s, surface);
  wlr_seat_touch_notify_down(s->seat, surface, now_ms(), id, sx, sy);
  wlr_seat_touch_notify_frame(s->seat);
  return 1;
}

static void touch_move(struct server* s, int id, double x, double y) {
  // An id with no finger down, or whose surface is gone, is ignored; the command still answers
  // "ok".
  struct wlr_touch_point* p = wlr_seat_touch_get_point(s->seat, id);
  if (!p || !p->surface) return;
  // The point keeps its surface; its coordinates are that surface's.
  int lx = 0, ly = 0;
  struct toplevel* t;
  // Finds the scene position of the toplevel owning the finger's surface; a surface matching no
  // toplevel, such as a popup's, keeps offset 0,0.
  wl_list_for_each(t, &s->toplevels, link) {
    if (t->xdg->surface == p->surface) wlr_scene_node_coords(t->node, &lx, &ly);
  }
  // Example: a toplevel node at -20,-20 for a client drawing 20-pixel shadows turns a move to
  // 100,100 into 120,120 in the surface.
  wlr_seat_touch_notify_motion(s->seat, now_ms(), id, x - lx, y - ly);
  wlr_seat_touch_notify_frame(s->seat);
}

static void touch_up(struct server* s, int id) {
  wlr_seat_touch_notify_up(s->seat, now_ms(), id);
  wlr_seat_touch_notify_frame(s->seat);
}

// Same hit test as a tap, then enter, motion, press and release, each followed by a frame; a miss
// sends nothing and the command still answers "ok".
static void pointer_click(struct server* s, double x, double y) {
  double sx, sy;
  struct wlr_surface* surface = surface_at(s, x, y, &sx, &sy);
  if (!surface) return;
  focus_keyboard(s, surface);
  wlr_seat_pointer_notify_enter(s->seat, surface, sx, sy);
  wlr_seat_pointer_notify_motion(s->seat, now_ms(), sx, sy);
  wlr_seat_pointer_notify_frame(s->seat);
  wlr_seat_pointer_notify_button(s->seat, now_ms(), BTN_LEFT, WLR_BUTTON_PRESSED);
  wlr_seat_pointer_notify_frame(s->seat);
  wlr_seat_pointer_notify_button(s->seat, now_ms(), BTN_LEFT, WLR_BUTTON_RELEASED);
  wlr_seat_pointer_notify_frame(s->seat);
}

// Press and release go straight to the seat, so the wlr_keyboard never records a held key; shift
// goes through the keyboard because the seat sends its modifier state.
static void press_key(struct server* s, uint32_t code, int shift) {
  uint32_t mods = shift ? WLR_MODIFIER_SHIFT : 0;
  if (shift) {
    wlr_keyboard_notify_modifiers(&s->keyboard, mods, 0, 0, 0);
    wlr_seat_keyboard_notify_modifiers(s->seat, &s->keyboard.modifiers);
  }
  wlr_seat_keyboard_notify_key(s->seat, now_ms(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
  wlr_seat_keyboard_notify_key(s->seat, now_ms(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
  // Shift is dropped after the key so the next character starts unshifted.
  if (shift) {
    wlr_keyboard_notify_modifiers(&s->keyboard, 0, 0, 0, 0);
    wlr_seat_keyboard_notify_modifiers(s->seat, &s->keyboard.modifiers);
  }
}

// The evdev key (and shift) that types a character on the US layout.
static int key_for(char c, uint32_t* code, int* shift) {
  // Letters in keyboard row order, matching letter_codes index by index: "a" is index 10, giving
  // KEY_A.
  static const char letters[] = "qwertyuiopasdfghjklzxcvbnm";
  static const uint32_t letter_codes[] = {
      KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P, KEY_A, KEY_S, KEY_D,
      KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M};
  // Evdev digit codes run 1 to 9 and then 0, hence a table indexed by c - '0'.
  static const uint32_t digit_codes[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                         KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  *shift = 0;
  const char* at = strchr(letters, c);
  // The c test keeps NUL out, since strchr also finds the string's own terminator.
  if (c && at) {
    *code = letter_codes[at - letters];
  } else if (c >= '0' && c <= '9') {
    *code = digit_codes[c - '0'];
  } else if (c == ' ') {
    *code = KEY_SPACE;
  } else if (c == '.') {
    *code = KEY_DOT;
  } else if (c == '-') {
    *code = KEY_MINUS;
  } else if (c == '@') {
    *code = KEY_2;
    *shift = 1;
  } else {
    // Upper case and any other character are refused; run_command then ends "type" with an error
    // after the characters before it were already typed.
    return 0;
  }
  return 1;
}

// Refresh 0 leaves the rate to the backend; the toplevels' area is changed separately by the
// caller.
static void set_output_size(struct server* s, int width, int height) {
  wlr_output_set_custom_mode(s->output, width, height, 0);
  wlr_output_commit(s->output);
}

// Reconfigures every toplevel, mapped or not; committed sizes change only when clients commit,
// which is what "sync" waits for.
static void set_area(struct server* s, int width, int height) {
  s->area_width = width;
  s->area_height = height;
  struct toplevel* t;
  wl_list_for_each(t, &s->toplevels, link) configure_toplevel(t);
}

// Answers each command exactly once: "ok" at the end, an error with an early return, or, for a
// sync not yet done, nothing here and "ok" later from toplevel_commit or toplevel_map.
static void run_command(struct server* s, char* line) {
  char word[32] = {0};
  int used = 0;
  // %n records where the arguments start, after the word and the blanks that follow it; a blank
  // line has no word and gets no answer.
  if (sscanf(line, "%31s %n", word, &used) < 1) return;
  const char* rest = line + used;
  double x, y, x2, y2;
  int id, n, w, h;
  // A known word whose arguments fail to parse falls through to "error unknown command".
  if (!strcmp(word, "tap") && sscanf(rest, "%lf %lf", &x, &y) == 2) {
    if (!touch_down(s, 0, x, y)) {
      reply("error nothing there");
      return;
    }
    touch_up(s, 0);
  } else if (!strcmp(word, "down") && sscanf(rest, "%d %lf %lf", &id, &x, &y) == 3) {
    if (!touch_down(s, id, x, y)) {
      reply("error nothing there");
      return;
    }
  } else if (!strcmp(word, "move") && sscanf(rest, "%d %lf %lf", &id, &x, &y) == 3) {
    touch_move(s, id, x, y);
  } else if (!strcmp(word, "up") && sscanf(rest, "%d", &id) == 1) {
    touch_up(s, id);
  } else if (!strcmp(word, "swipe") &&
             sscanf(rest, "%lf %lf %lf %lf %d", &x, &y, &x2, &y2, &n) == 5 && n > 0) {
    if (!touch_down(s, 0, x, y)) {
      reply("error nothing there");
      return;
    }
    // Example: swipe 100 600 100 200 4 moves to y 500, 400, 300 and 200, ending exactly on the
    // second point; the first point gets only the down.
    for (int i = 1; i <= n; ++i) {
      touch_move(s, 0, x + (x2 - x) * i / n, y + (y2 - y) * i / n);
      // Each step is flushed and followed by 10 ms, so the client receives separate motion events
      // spread in time rather than one burst.
      wl_display_flush_clients(s->display);
      nanosleep(&(struct timespec){.tv_nsec = 10000000}, NULL);
    }
    touch_up(s, 0);
  } else if (!strcmp(word, "click") && sscanf(rest, "%lf %lf", &x, &y) == 2) {
    pointer_click(s, x, y);
  } else if (!strcmp(word, "key") && sscanf(rest, "%d", &id) == 1) {
    press_key(s, (uint32_t)id, 0);
  } else if (!strcmp(word, "type")) {
    // rest already skips the blanks after "type", so leading spaces are not typed; spaces inside
    // the text are.
    for (const char* c = rest; *c && *c != '\n'; ++c) {
      uint32_t code;
      int shift;
      if (!key_for(*c, &code, &shift)) {
        reply("error cannot type that");
        return;
      }
      press_key(s, code, shift);
    }
  } else if (!strcmp(word, "output") && sscanf(rest, "%d %d", &w, &h) == 2 && w > 0 && h > 0) {
    set_output_size(s, w, h);
    // Example: "output 1440 720" at scale 2 gives a 720 x 360 area; the division truncates, so
    // 1081 pixels at scale 2 give 540.
    set_area(s, (int)(w / s->scale), (int)(h / s->scale));
  } else if (!strcmp(word, "area") && sscanf(rest, "%d %d", &w, &h) == 2 && w > 0 && h > 0) {
    set_area(s, w, h);
  } else if (!strcmp(word, "sync")) {
    // Answered at once when already done; otherwise reading goes on and a later commit or map
    // answers.
    if (!sync_done(s)) {
      s->sync_waiting = 1;
      return;
    }
  } else {
    reply("error unknown command");
    return;
  }
  reply("ok");
}

static int handle_input(int fd, uint32_t mask, void* data) {
  struct server* s = data;
  // Standard input closed or failed: the test has gone, so the loop stops and main tears
  // everything down.
  if (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) {
    wl_display_terminate(s->display);
    return 0;
  }
  char buffer[1024];
  // Up to 1024 bytes per wakeup; a line split between reads stays in s->line until its newline
  // arrives.
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) {
    wl_display_terminate(s->display);
    return 0;
  }
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] == '\n' || s->line_length + 1 >= sizeof s->line) {
      s->line[s->line_length] = 0;
      s->line_length = 0;
      run_command(s, s->line);
    } else {
      s->line[s->line_length++] = buffer[i];
    }
  }
  return 0;
}

// Draws the scene to the output and then tells the surfaces their frame is done, so clients
// waiting on frame callbacks go on drawing.
static void output_frame(struct wl_listener* listener, void* data) {
  (void)data;
  struct server* s = wl_container_of(listener, s, output_frame);
  wlr_scene_output_commit(s->scene_output);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  wlr_scene_output_send_frame_done(s->scene_output, &now);
}

static void new_output(struct wl_listener* listener, void* data) {
  struct server* s = wl_container_of(listener, s, new_output);
  struct wlr_output* output = data;
  // Only the first output is taken; a later one gets no rendering and no listeners.
  if (s->output) return;
  wlr_output_init_render(output, s->allocator, s->renderer);
  wlr_output_set_scale(output, s->scale);
  wlr_output_enable(output, true);
  // If the first commit fails, s->output stays null and no layout, global or scene output is made.
  if (!wlr_output_commit(output)) return;
  s->output = output;
  s->output_frame.notify = output_frame;
  wl_signal_add(&output->events.frame, &s->output_frame);
  wlr_output_layout_add_auto(s->layout, output);
  // The wl_output global lets clients learn the output's size and scale.
  wlr_output_create_global(output);
  s->scene_output = wlr_scene_output_create(s->scene, output);
}

static void toplevel_commit(struct wl_listener* listener, void* data) {
  (void)data;
  struct toplevel* t = wl_container_of(listener, t, commit);
  struct wlr_box box;
  // Geometry is the window's own box within its surface, e.g. x 20, y 20, 360 x 720 for a client
  // drawing 20-pixel shadows.
  wlr_xdg_surface_get_geometry(t->xdg, &box);
  // The window's own area (without the shadows a client may draw) at the
  // output's top left corner.
  wlr_scene_node_set_position(t->node, -box.x, -box.y);
  // Only changes are reported, so new frames at an unchanged size print nothing.
  if (box.width == t->committed_width && box.height == t->committed_height) return;
  t->committed_width = box.width;
  t->committed_height = box.height;
  char text[64];
  snprintf(text, sizeof text, "size %d %d", box.width, box.height);
  reply(text);
  struct server* s = t->server;
  // A pending sync is answered when this commit reaches the area; sync_done looks at the newest
  // mapped toplevel, which need not be t.
  if (s->sync_waiting && sync_done(s)) {
    s->sync_waiting = 0;
    reply("ok");
  }
}

static void toplevel_map(struct wl_listener* listener, void* data) {
  (void)data;
  struct toplevel* t = wl_container_of(listener, t, map);
  // A newly mapped window takes keyboard focus, so typing works before any tap.
  focus_keyboard(t->server, t->xdg->surface);
  struct server* s = t->server;
  // Needed because a toplevel already at the area size before it maps reports no change on later
  // commits, and toplevel_commit would then never answer the sync.
  if (s->sync_waiting && sync_done(s)) {
    s->sync_waiting = 0;
    reply("ok");
  }
}

static void toplevel_request_maximize(struct wl_listener* listener, void* data) {
  (void)data;
  struct toplevel* t = wl_container_of(listener, t, request_maximize);
  // Always maximised; the client still wants an answer.
  configure_toplevel(t);
}

static void toplevel_destroy(struct wl_listener* listener, void* data) {
  (void)data;
  struct toplevel* t = wl_container_of(listener, t, destroy);
  // Every listener is removed before the free, so no signal reaches freed memory.
  wl_list_remove(&t->link);
  wl_list_remove(&t->map.link);
  wl_list_remove(&t->destroy.link);
  wl_list_remove(&t->commit.link);
  wl_list_remove(&t->request_maximize.link);
  free(t);
}

static void new_xdg_surface(struct wl_listener* listener, void* data) {
  struct server* s = wl_container_of(listener, s, new_xdg_surface);
  struct wlr_xdg_surface* xdg = data;
  // A popup's tree goes under its parent's tree, found through the parent's data, so it moves with
  // the parent and surface_at can hit it; toplevels and popups both store their tree in data, so
  // nested popups work too.
  if (xdg->role == WLR_XDG_SURFACE_ROLE_POPUP) {
    struct wlr_xdg_surface* parent = wlr_xdg_surface_from_wlr_surface(xdg->popup->parent);
    xdg->data = wlr_scene_xdg_surface_create(parent->data, xdg);
    return;
  }
  if (xdg->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL) return;
  struct toplevel* t = calloc(1, sizeof *t);
  t->server = s;
  t->xdg = xdg;
  t->node = wlr_scene_xdg_surface_create(&s->scene->node, xdg);
  xdg->data = t->node;
  t->map.notify = toplevel_map;
  wl_signal_add(&xdg->events.map, &t->map);
  t->destroy.notify = toplevel_destroy;
  wl_signal_add(&xdg->events.destroy, &t->destroy);
  t->commit.notify = toplevel_commit;
  // Listens to the plain surface's commits, mapped or not, so sizes are reported before mapping as
  // well.
  wl_signal_add(&xdg->surface->events.commit, &t->commit);
  t->request_maximize.notify = toplevel_request_maximize;
  wl_signal_add(&xdg->toplevel->events.request_maximize, &t->request_maximize);
  // At the head of the list, which makes it the newest for top_toplevel.
  wl_list_insert(&s->toplevels, &t->link);
  configure_toplevel(t);
}

// The keyboard and its device are members of the server, so their destroy hooks have nothing to
// free.
static void keyboard_destroy(struct wlr_keyboard* keyboard) { (void)keyboard; }
static void keyboard_device_destroy(struct wlr_input_device* device) { (void)device; }
static const struct wlr_keyboard_impl keyboard_impl = {.destroy = keyboard_destroy};
static const struct wlr_input_device_impl keyboard_device_impl = {.destroy =
                                                                      keyboard_device_destroy};

int main(int argc, char** argv) {
  // Either the socket alone or the socket with width, height and scale; anything else exits with
  // status 2.
  if (argc != 2 && argc != 5) {
    fprintf(stderr, "usage: %s SOCKET [WIDTH HEIGHT SCALE]\n", argv[0]);
    return 2;
  }
  // atoi and atof give 0 for text that is not a number, which the check below rejects.
  int width = argc == 5 ? atoi(argv[2]) : 720, height = argc == 5 ? atoi(argv[3]) : 1440;
  float scale = argc == 5 ? (float)atof(argv[4]) : 2;
  // Written as !(scale > 0) so that a NaN scale is rejected too.
  if (width <= 0 || height <= 0 || !(scale > 0)) return 2;
  // Only wlroots errors are logged, keeping standard error quiet.
  wlr_log_init(WLR_ERROR, NULL);

  struct server s = {0};
  s.scale = scale;
  // Example: the default 720 x 1440 at scale 2 gives a 360 x 720 area.
  s.area_width = (int)(width / scale);
  s.area_height = (int)(height / scale);
  wl_list_init(&s.toplevels);
  s.display = wl_display_create();
  s.backend = wlr_headless_backend_create(s.display);
  if (!s.backend) return 1;
  s.renderer = wlr_renderer_autocreate(s.backend);
  if (!s.renderer) return 1;
  wlr_renderer_init_wl_display(s.renderer, s.display);
  s.allocator = wlr_allocator_autocreate(s.backend, s.renderer);
  if (!s.allocator) return 1;
  wlr_compositor_create(s.display, s.renderer);
  wlr_data_device_manager_create(s.display);
  // Decorations are the compositor's, which draws none: a phone shell's
  // windows have no title bar.
  wlr_server_decoration_manager_set_default_mode(wlr_server_decoration_manager_create(s.display),
                                                 WLR_SERVER_DECORATION_MANAGER_MODE_SERVER);
  s.layout = wlr_output_layout_create();
  wlr_xdg_output_manager_v1_create(s.display, s.layout);
  // Screencopy lets an outside tool such as grim take pictures of the output.
  wlr_screencopy_manager_v1_create(s.display);
  s.scene = wlr_scene_create();
  wlr_scene_attach_output_layout(s.scene, s.layout);
  s.new_output.notify = new_output;
  // Listened to before the backend starts, since the output only appears through
  // wlr_headless_add_output below.
  wl_signal_add(&s.backend->events.new_output, &s.new_output);
  s.xdg_shell = wlr_xdg_shell_create(s.display);
  s.new_xdg_surface.notify = new_xdg_surface;
  wl_signal_add(&s.xdg_shell->events.new_surface, &s.new_xdg_surface);

  s.seat = wlr_seat_create(s.display, "seat0");
  wlr_keyboard_init(&s.keyboard, &keyboard_impl);
  wlr_input_device_init(&s.keyboard_device, WLR_INPUT_DEVICE_KEYBOARD, &keyboard_device_impl,
                        "test keyboard", 0, 0);
  // The fake keyboard is joined to its input device by hand so the seat can take it as its
  // keyboard.
  s.keyboard_device.keyboard = &s.keyboard;
  struct xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_rule_names us = {.layout = "us"};
  // The US layout matches key_for's table, so typed characters arrive as the ones asked for.
  struct xkb_keymap* keymap = xkb_keymap_new_from_names(xkb, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  wlr_keyboard_set_keymap(&s.keyboard, keymap);
  // The keyboard keeps its own reference to the keymap, so the local references are dropped.
  xkb_keymap_unref(keymap);
  xkb_context_unref(xkb);
  wlr_seat_set_keyboard(s.seat, &s.keyboard_device);
  wlr_seat_set_capabilities(
      s.seat, WL_SEAT_CAPABILITY_TOUCH | WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);

  // The socket exists before "ready" is printed, so clients started after the test reads "ready"
  // can connect.
  if (wl_display_add_socket(s.display, argv[1]) != 0) {
    fprintf(stderr, "cannot make the socket %s\n", argv[1]);
    return 1;
  }
  if (!wlr_backend_start(s.backend)) return 1;
  // Added only after the backend has started; new_output sets it up.
  wlr_headless_add_output(s.backend, (unsigned)width, (unsigned)height);
  // Standard input is watched by the display's own loop, so commands run between Wayland events,
  // never inside one.
  s.input = wl_event_loop_add_fd(wl_display_get_event_loop(s.display), STDIN_FILENO,
                                 WL_EVENT_READABLE, handle_input, &s);
  reply("ready");
  // Runs until standard input closes or fails.
  wl_display_run(s.display);
  wl_display_destroy_clients(s.display);
  wl_display_destroy(s.display);
  return 0;
}
