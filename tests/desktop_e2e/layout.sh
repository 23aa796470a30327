# Where the end-to-end run clicks, in window points at the default 1180 x 760 size with
# the default rig ("Crystal Studio Clean") loaded; read off the program's own pictures.
demo_x=1133; demo_y=63            # the deck's Demo button, right end
stomp_x=301; stomp_y=330          # the Compressor card's footswitch
take_x=557; take_y=63             # the deck's take button ("REC")
settings_probe_y=300              # inside the settings modal's panel, at the window's middle
language_x=686; language_y=586    # the settings' language select
deutsch_x=575; deutsch_y=471      # "Deutsch" in its open list
header_x=380; header_y=62; header_w=330; header_h=40   # the settings modal's title and subtitle
discard_x=435; discard_y=434      # "Quit without saving" in the quit confirmation
