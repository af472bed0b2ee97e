#!/bin/bash
# Fails on an include against the layering (capture -> platform -> strings, names, xml -> core ->
# ident, dcp -> control -> cli; control -> python, ui, host), on an include between two layers
# that the direction allows but the design keeps apart (forbidden_pairs), on a Qt Widgets header
# anywhere but in the widget faces (ui, host), and on an OS or pcap header in a public header
# of a layer above platform: those belong to the backend sources that own them. The faces (cli,
# python) reach the protocol backends only through the control. capture, the
# door to raw network access, includes nothing of ours above it and nothing of Qt: the capture
# helper links it alone.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2

declare -A allowed=(
  [capture]="capture"
  [platform]="capture platform"
  [strings]="capture platform strings"
  [names]="capture platform names"
  [xml]="capture platform xml"
  [core]="capture platform strings names xml core"
  [ident]="capture platform strings names xml core ident"
  [dcp]="capture platform strings names xml core dcp"
  [control]="capture platform strings names xml core ident dcp control"
  [cli]="capture platform strings names xml core control cli"
  [ui]="capture platform strings names xml core ident dcp control ui"
  [host]="capture platform strings names xml core ident dcp control host"
  [python]="capture platform strings names xml core control python"
)

# "LAYER INCLUDED" pairs refused although the direction above allows them: a face that must
# reach the others only through the control. Extend it as the faces move onto the control.
forbidden_pairs=(
  "python cli" # Python drives the control's session and plan runs, not the command line
)

# Single headers a layer may take from one it does not link: "LAYER FILE". The host lays its
# window out in the same dialog units as the control's dialogs; the header is all inline.
shared_headers=(
  "host ui/DialogUnits.h"
)

# The layers that may use Qt Widgets; everything below them runs in a QCoreApplication.
widget_layers=" ui host "
# The Qt Widgets headers: the class headers the installed module holds (QWidget, QDialog,
# QApplication ...), else the common ones.
widgets_dir=$(ls -d /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets 2>/dev/null | head -n 1)
if [ -n "$widgets_dir" ]; then
  widget_names=$(cd "$widgets_dir" && ls | grep -E '^[Qq][A-Za-z0-9_]*(\.h)?$' | paste -sd '|')
else
  widget_names='QWidget|QDialog|QApplication|QLabel|QPushButton|QLineEdit|QMessageBox|QMainWindow|QLayout|QBoxLayout|QVBoxLayout|QHBoxLayout|QGridLayout|QTableView|QHeaderView|QMenu|QMenuBar|QCheckBox|QComboBox|QDialogButtonBox|QAbstractItemView|QStyle|QStyledItemDelegate|qwidget\.h|qdialog\.h|qapplication\.h'
fi
widget_headers="^#include <(QtWidgets(/[^>]*)?|(${widget_names//./\\.}))>"

os_headers='^#include <(pcap|pcap/.*|sys/.*|netinet/.*|linux/.*|arpa/.*|net/.*|netpacket/.*|elf|link|poll|unistd|ifaddrs|fcntl)\.h>'

bad=0
if grep -rlE '^#include <Q' capture >/dev/null; then
  echo "capture includes Qt: $(grep -rlE '^#include <Q' capture | head -1)"
  bad=1
fi
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r line; do
      included=${line#*\"}; included=${included%\"}
      dir=${included%%/*}
      # Only our own layers are checked; "kelmar/..." is the installed interface.
      [ -n "${allowed[$dir]+x}" ] || continue
      case " ${allowed[$layer]} " in
        *" $dir "*) ;;
        *)
          shared=0
          for pair in "${shared_headers[@]}"; do
            [ "$pair" = "$layer $included" ] && shared=1
          done
          if [ $shared -eq 0 ]; then
            echo "$file: $layer may not include $line"
            bad=1
          fi
          ;;
      esac
      for pair in "${forbidden_pairs[@]}"; do
        if [ "$pair" = "$layer $dir" ]; then
          echo "$file: $layer reaches $dir only through the core, not by $line"
          bad=1
        fi
      done
    done < <(grep -oE '^#include "[a-z]+/[^"]+"' "$file")
    if [[ $widget_layers != *" $layer "* ]] && grep -qE "$widget_headers" "$file"; then
      echo "$file: $layer has no widgets, yet $(grep -oE "$widget_headers" "$file" | head -1)"
      bad=1
    fi
    if [ "$layer" != platform ] && [ "$layer" != capture ] && [[ "$file" == *.h ]] && grep -qE "$os_headers" "$file"; then
      echo "$file: a public header above platform exposes $(grep -oE "$os_headers" "$file" | head -1)"
      bad=1
    fi
  done < <(find "$layer" -name '*.h' -print0 -o -name '*.cpp' -print0)
done
[ $bad -eq 0 ] && echo "layers: every include follows the direction"
exit $bad
