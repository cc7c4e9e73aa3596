/* The test desktop's own app: a small GTK 3 window whose every element the
 * tests know. Its arguments: --rows N for the list (up to 10,000), --name NAME
 * and --id APPLICATION-ID to start a second, distinct app from the same code,
 * --x and --y for where its window goes. */
#include <gtk/gtk.h>
#include <gtk/gtk-a11y.h>
#include <stdlib.h>
#include <string.h>

/* Shows one GTK window of labelled fields, buttons, a list and a red block, which gives the
   desktop tests known targets. main reads the options into file-level variables and then runs the
   application, whose activate signal builds the window from them, so parsing has to come first.
   After that the main loop drives the click and draw handlers. Two small subclasses give one entry
   an accessible object that does not report itself as editable. The tests match labels, row order
   and sizes literally, so these must change together with them. */
enum { maxRows = 10000 };

static int rows = 20;
static const char *title = "Kelvo Test App";
static int presses = 0;
static int left = 100, top = 80;

/* The label arrives as the signal's user data. The count belongs to the process and rises before
   it is printed, so the first click shows 1. */
static void counted(GtkButton *button, gpointer label) {
  (void)button;
  char text[64];
  snprintf(text, sizeof text, "Pressed %d times", ++presses);
  gtk_label_set_text(GTK_LABEL(label), text);
}

static void openDialog(GtkButton *button, gpointer window) {
  (void)button;
  GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                             "A dialog of the test app");
  /* Any response, including closing the dialog, destroys it. The signal passes the dialog as its
     first argument, which is the one gtk_widget_destroy takes. */
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), NULL);
  /* Showing returns at once, unlike gtk_dialog_run, so the main loop keeps answering accessibility
     calls while the dialog is open. */
  gtk_widget_show(dialog);
}

/* An entry that tells accessibility it cannot be edited, so that text reaches
 * it only as key events, as in apps that offer no text insertion. */
typedef GtkEntryAccessible KeysOnlyAccessible;
typedef GtkEntryAccessibleClass KeysOnlyAccessibleClass;
/* The macro defines the get_type function and the parent class pointer used below, and it expects
   init functions with exactly these names. */
G_DEFINE_TYPE(KeysOnlyAccessible, keys_only_accessible, GTK_TYPE_ENTRY_ACCESSIBLE)

static AtkStateSet *keysOnlyStates(AtkObject *object) {
  /* The parent builds a complete set and hands over its reference, so it can be edited and passed
     on without a copy. */
  AtkStateSet *states = ATK_OBJECT_CLASS(keys_only_accessible_parent_class)->ref_state_set(object);
  atk_state_set_remove_state(states, ATK_STATE_EDITABLE);
  return states;
}

static void keys_only_accessible_class_init(KeysOnlyAccessibleClass *klass) {
  ATK_OBJECT_CLASS(klass)->ref_state_set = keysOnlyStates;
}

/* Empty, but G_DEFINE_TYPE refers to it by name. */
static void keys_only_accessible_init(KeysOnlyAccessible *accessible) { (void)accessible; }

typedef GtkEntry KeysOnlyEntry;
typedef GtkEntryClass KeysOnlyEntryClass;
G_DEFINE_TYPE(KeysOnlyEntry, keys_only_entry, GTK_TYPE_ENTRY)

static void keys_only_entry_class_init(KeysOnlyEntryClass *klass) {
  /* Ties the entry class to the accessible above; without it the entry would report itself as
     editable like the others. */
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), keys_only_accessible_get_type());
}

static void keys_only_entry_init(KeysOnlyEntry *entry) { (void)entry; }

/* A labelled entry in row `row` of the grid; the label names the entry for accessibility. */
static GtkWidget *field(GtkWidget *grid, int row, const char *label, GtkWidget *entry) {
  GtkWidget *caption = gtk_label_new_with_mnemonic(label);
  /* An underscore in the label marks the mnemonic and is not displayed, so "_Name" names the entry
     "Name". */
  gtk_label_set_mnemonic_widget(GTK_LABEL(caption), entry);
  gtk_widget_set_halign(caption, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), caption, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
  return entry;
}

static GtkWidget *list(void) {
  GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
  for (int i = 1; i <= rows; ++i) {
    char text[32];
    snprintf(text, sizeof text, "Row %d", i);
    /* Position -1 appends the row, and the final -1 ends the list of column and value pairs. */
    gtk_list_store_insert_with_values(store, NULL, -1, 0, text, -1);
  }
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  /* The view holds its own reference, so the store now lives as long as the view. */
  g_object_unref(store);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                              gtk_tree_view_column_new_with_attributes("Rows", gtk_cell_renderer_text_new(), "text", 0, NULL));
  GtkWidget *scrolled = gtk_scrolled_window_new(NULL, NULL);
  /* The 360 also sets the width of the grid column, and with it that of the entries. */
  gtk_widget_set_size_request(scrolled, 360, 220);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  return scrolled;
}

/* A block of pure red that pictures of the window can be checked against. */
static gboolean paint(GtkWidget *area, cairo_t *cr, gpointer unused) {
  (void)unused;
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area));
  cairo_fill(cr);
  /* FALSE lets further draw handlers run. */
  return FALSE;
}

static void activate(GtkApplication *app, gpointer unused) {
  (void)unused;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 700);
  gtk_window_move(GTK_WINDOW(window), left, top);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  field(grid, 0, "_Name", gtk_entry_new());
  field(grid, 1, "_City", gtk_entry_new());
  /* Hiding the text makes GTK report the entry to accessibility as a password field. */
  gtk_entry_set_visibility(GTK_ENTRY(field(grid, 2, "_Password", gtk_entry_new())), FALSE);

  GtkWidget *pressed = gtk_label_new("Pressed 0 times");
  GtkWidget *count = gtk_button_new_with_label("Count");
  g_signal_connect(count, "clicked", G_CALLBACK(counted), pressed);
  gtk_grid_attach(GTK_GRID(grid), count, 0, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), pressed, 1, 3, 1, 1);

  gtk_grid_attach(GTK_GRID(grid), gtk_check_button_new_with_label("Remember me"), 1, 4, 1, 1);
  GtkWidget *dialog = gtk_button_new_with_label("Open dialog");
  g_signal_connect(dialog, "clicked", G_CALLBACK(openDialog), window);
  gtk_grid_attach(GTK_GRID(grid), dialog, 1, 5, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Welcome to the test app"), 1, 6, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), list(), 1, 7, 1, 1);

  GtkWidget *red = gtk_drawing_area_new();
  gtk_widget_set_size_request(red, 200, 100);
  g_signal_connect(red, "draw", G_CALLBACK(paint), NULL);
  gtk_grid_attach(GTK_GRID(grid), red, 1, 8, 1, 1);
  /* Must stay directly below the red block, since the tests work out its position from the block's
     height and the row spacing. */
  field(grid, 9, "_Keys only", g_object_new(keys_only_entry_get_type(), NULL));

  gtk_container_add(GTK_CONTAINER(window), grid);
  gtk_widget_show_all(window);
}

int main(int argc, char **argv) {
  const char *id = "app.kelvo.TestApp";
  /* Options are read in pairs, and a last option without a value is ignored: with "--rows 5 --x",
     the loop ends at "--x". */
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--rows") == 0) rows = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--name") == 0) title = argv[i + 1];
    else if (strcmp(argv[i], "--id") == 0) id = argv[i + 1];
    else if (strcmp(argv[i], "--x") == 0) left = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--y") == 0) top = atoi(argv[i + 1]);
  }
  if (rows < 0) rows = 0;
  if (rows > maxRows) rows = maxRows;
  /* Without the non-unique flag, a second start with the same id would activate the first process
     instead of opening its own window. */
  GtkApplication *app = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  /* GApplication gets only the program name, because it would reject the options already read
     above as unknown. */
  char *none[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, none);
  g_object_unref(app);
  return status;
}
