#!/usr/bin/env python3
"""The calculator in a real terminal (a tmux pane), typed at as a person would.

terminal_test.py CALCULATOR [--editing | --rlwrap]: with --editing the build
edits lines itself and the line-editing cases run; with --rlwrap only the
case of the program wrapped in rlwrap, for a build without editing."""
import fcntl
import os
import pty
import random
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import entries
import locales
from module_trust import trusted_chain
from pty_session import at_terminal, fresh_modes, without_looks
from tmux_pane import Pane

CALCULATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "calculator"
MODES = {"--editing": False, "--rlwrap": False}
for flag in MODES:
    if flag in sys.argv:
        sys.argv.remove(flag)
        MODES[flag] = True
EDITING, RLWRAP = MODES["--editing"], MODES["--rlwrap"]
SANITIZED = os.environ.get("CALC_SANITIZED") == "1"
WAIT = 10.0  # seconds; a bound, not a pause: every wait polls and returns early


def calculator_then_status():
    return f"{shlex.quote(CALCULATOR)}; echo \"[exit $?]\"; sleep 60"


# Typed at the editing build, and what the screen then shows: "> " where a
# line that begins a statement is waited for, ". " where one that continues
# it is.
EDITING_CASES = [
    ("arrows", ["12*4;", "<Left>", "<Left>", "3", "<Right>", "<Enter>"],
     ["> 12*34;", "= 408", ">"]),
    ("home and end", ["2+3;", "<Home>", "1", "<End>", "<BSpace>", "*2;", "<Enter>"],
     ["> 12+3*2;", "= 18", ">"]),
    ("ctrl-a, ctrl-e and delete", ["3;", "<C-a>", "-", "<C-e>", "<Home>", "<DC>", "<Enter>"],
     ["> 3;", "= 3", ">"]),
    ("ctrl-u kills before the cursor", ["9+1+7;", "<Left>", "<Left>", "<C-u>", "<Enter>"],
     ["> 7;", "= 7", ">"]),
    ("ctrl-k kills after the cursor", ["7;99", "<Left>", "<Left>", "<C-k>", "<Enter>"],
     ["> 7;", "= 7", ">"]),
    ("ctrl-w kills a word", ["1 + 2 + 40", "<C-w>", "3;", "<Enter>"],
     ["> 1 + 2 + 3;", "= 6", ">"]),
    ("history recalls, once for lines alike",
     ["1;", "<Enter>", "1;", "<Enter>", "2;", "<Enter>", "<Up>", "<Up>", "<Up>", "<Down>"],
     ["> 1;", "= 1", "> 1;", "= 1", "> 2;", "= 2", "> 2;"]),
    ("a blank line is not put into the history", ["1;", "<Enter>", "  ", "<Enter>", "<Up>"],
     ["> 1;", "= 1", ">", "> 1;"]),
    ("recalled line runs again", ["6*7;", "<Enter>", "<Up>", "<Enter>"],
     ["> 6*7;", "= 42", "> 6*7;", "= 42", ">"]),
    ("tab completes a name and a keyword",
     ["let alpha = 1;", "<Enter>", "co", "<Tab>", "k = alp", "<Tab>", "*2;", "<Enter>"],
     ["> let alpha = 1;", "= 1", "> const k = alpha *2;", "= 2", ">"]),
    ("tab lists what fits",
     ["let alpha = 1; let alps = 2;", "<Enter>", "a", "<Tab>", "<Tab>"],
     ["> let alpha = 1; let alps = 2;", "= 1", "= 2", "> alp", "alpha  alps", "> alp"]),
    ("ctrl-c drops the unfinished statement",
     ["let x = 1;", "<Enter>", "1 +", "<Enter>", "2", "<C-c>", "x + 4;", "<Enter>"],
     ["> let x = 1;", "= 1", "> 1 +", ". 2^C", "> x + 4;", "= 5", ">"]),
    ("ctrl-c drops the rest of a faulty statement",
     ["1 + ;", "<Enter>", "2", "<C-c>", "3;", "<Enter>"],
     ["> 1 + ;", "primary expected", "primary expected", ". 2^C", "> 3;", "= 3", ">"]),
    ("lines pasted at once", ["<paste:1;\\n2; 3;\\n4;\\n>"],
     ["> 1;", "= 1", "> 2; 3;", "= 2", "= 3", "> 4;", "= 4", ">"]),
    ("a line wider than the window, resized",
     ["2+" * 30 + "1", "<width:40>", "<Home>", "10*", "<End>", ";", "<Enter>"],
     ["= 79", ">"]),
    ("ctrl-d on an empty line ends the input", ["7", "<BSpace>", "<C-d>"], [">", "[exit 0]"]),
]

def sent(text):
    """The bytes of a key's escape sequence, sent at once as a terminal does."""
    return "<#" + " ".join(f"{b:02x}" for b in text.encode()) + ">"


def declared(names):
    return " ".join(f"let {n}=1;" for n in names)


# Every key a terminal sends, as it sends it: (case, TERM, typed, the last
# lines of the screen), at 40 columns.
CTRL_LEFT, CTRL_RIGHT, ALT_LEFT, ALT_RIGHT = "\x1b[1;5D", "\x1b[1;5C", "\x1b[1;3D", "\x1b[1;3C"
NAMES_30 = [f"n{i}" for i in range(1, 31)]
WALKED = ["1;", "<Enter>", "22;", "<Enter>", "333;", "<Enter>"]  # the history walked


def alt(key):
    return sent("\x1b" + key)


KEY_CASES = [
    ("home and end in all their forms", "xterm-256color",
     ["5", sent("\x1b[1~"), "1", sent("\x1b[4~"), "*", sent("\x1b[7~"), "2", sent("\x1b[8~"), "1",
      sent("\x1b[H"), "3", sent("\x1b[F"), "0", sent("\x1bOH"), "4", sent("\x1bOF"), ";",
      "<Enter>"],
     ["> 43215*10;", "= 432150", ">"]),
    ("delete; insert, page up and down type nothing", "xterm-256color",
     ["17;", sent("\x1b[H"), sent("\x1b[3~"), sent("\x1b[5~"), sent("\x1b[6~"), sent("\x1b[2~"),
      "<Enter>"],
     ["> 7;", "= 7", ">"]),
    ("ctrl-left and alt-left by a word", "xterm-256color",
     ["1+22+333", sent(CTRL_LEFT), sent(ALT_LEFT), "0", sent("\x1b[F"), ";", "<Enter>"],
     ["> 1+022+333;", "= 356", ">"]),
    ("ctrl-right and alt-right by a word", "xterm-256color",
     ["1+22+333;", "<C-a>", sent(CTRL_RIGHT), sent(ALT_RIGHT), "0", "<Enter>"],
     ["> 1+220+333;", "= 554", ">"]),
    ("the arrows' other word forms", "xterm-256color",
     ["1+22+333", sent("\x1b[5D"), sent("\x1b\x1b[D"), sent("\x1bOd"), "9", sent("\x1b[5C"),
      sent("\x1b\x1b[C"), "0", sent("\x1bOc"), ";", "<Enter>"],
     ["> 91+220+333;", "= 644", ">"]),
    ("alt-b stops where the language's word does", "xterm-256color",
     ["let a_b = 3;", "<Enter>", "a_b*2;", sent("\x1bb"), "1", sent("\x1bb"), sent("\x1bb"), "2+",
      "<Enter>"],
     ["> 2+a_b*12;", "= 38", ">"]),
    ("alt-f and alt-d", "xterm-256color",
     ["1+234*5;", "<C-a>", sent("\x1bf"), sent("\x1bd"), "<Enter>"],
     ["> 1*5;", "= 5", ">"]),
    ("alt-backspace", "xterm-256color",
     ["1.5-2.25", sent("\x1b\x7f"), ";", "<Enter>"],
     ["> 1.5-2.;", "= -0.5", ">"]),
    ("unbound sequences are swallowed whole", "xterm-256color",
     ["7", sent("\x1b[1;7D"), sent("\x1b[15~"), sent("\x1bOP"), sent("\x1b[1;2P"),
      sent("\x1b[<0;3;4M"), ";", "<Enter>"],
     ["> 7;", "= 7", ">"]),
    ("ctrl-r shows the search, ctrl-r again goes further back", "xterm-256color",
     ["let abc = 2;", "<Enter>", "abc*4;", "<Enter>", "<C-r>", "ab", "<C-r>"],
     ["> abc*4;", "= 8", "(reverse-i-search)`ab': let abc = 2;"]),
    ("an arrow ends the search and keeps the line", "xterm-256color",
     ["let abc = 2;", "<Enter>", "abc*4;", "<Enter>", "<C-r>", "ab", "<C-r>", "<Right>", "9",
      "<Enter>"],
     ["> let a9bc = 2;", "= 2", ">"]),
    ("home, end, ctrl-a and ctrl-e end it too; enter runs the line", "xterm-256color",
     ["let abc = 2;", "<Enter>", "abc*4;", "<Enter>", "abc+1;", "<Enter>",
      "<C-r>", "*4", "<End>", "<BSpace>", "5;", "<Enter>", "<C-r>", "+1", "<Home>", "3*", "<Enter>",
      "<C-r>", "c*4;", "<C-a>", "2*", "<C-e>", "<Enter>", "<C-r>", "abc+", "<Enter>"],
     ["> abc*45;", "= 90", "> 3*abc+1;", "= 7", "> 2*abc*4;", "= 16", "> 3*abc+1;", "= 7", ">"]),
    ("ctrl-g and ctrl-c drop the search", "xterm-256color",
     ["let abc = 2;", "<Enter>", "7", "<C-r>", "ab", "<C-g>", ";", "<Enter>", "8", "<C-r>", "ab",
      "<C-c>", "9;", "<Enter>"],
     ["> 7;", "= 7", "> 8^C", "> 9;", "= 9", ">"]),
    ("tab completes a keyword with a blank after it", "xterm-256color",
     ["le", "<Tab>", "zz = 4;", "<Enter>"],
     ["> let zz = 4;", "= 4", ">"]),
    ("tab lists in sorted columns, again at each tab", "xterm-256color",
     [declared(NAMES_30), "<Enter>", "<C-l>", "n", "<Tab>", "<Tab>"],
     ["> n"] + ["n1   n14  n19  n23  n28  n5", "n10  n15  n2   n24  n29  n6",
                "n11  n16  n20  n25  n3   n7", "n12  n17  n21  n26  n30  n8",
                "n13  n18  n22  n27  n4   n9", "> n"] * 2),
    ("tab lists below a wrapped line, then draws it once", "xterm-256color",
     [declared(["alpha", "alps"]), "<Enter>", "<C-l>", "1+" * 25 + "alp", "<Tab>"],
     [("> " + "1+" * 25 + "alp")[:40], ("> " + "1+" * 25 + "alp")[40:], "alpha  alps",
      ("> " + "1+" * 25 + "alp")[:40], ("> " + "1+" * 25 + "alp")[40:]]),
    ("tab asks before it lists more than 100", "xterm-256color",
     [declared(f"m{i}" for i in range(101)), "<Enter>", "<C-l>", "m", "<Tab>", "n"],
     ["> m", "Display all 101 possibilities? (y or n)", "> m"]),
    ("bracketed paste without the mode turned on", "xterm-256color",
     [sent("\x1b[200~1;\r2;\r\x1b[201~")],
     ["> 1;", "= 1", "> 2;", "= 2", ">"]),
    ("a TERM the terminal database lacks is edited as ANSI", "xterm-nosuch-emulator",
     ["12", "<Left>", "3", "<C-e>", ";", "<Enter>"],
     ["> 132;", "= 132", ">"]),
    ("ctrl-_ undoes the last ctrl-w", "xterm-256color",
     ["1+2+3", "<C-w>", "<C-_>", ";", "<Enter>"],
     ["> 1+2+3;", "= 6", ">"]),
    ("down on the newest line keeps it; up then down brings it back", "xterm-256color",
     ["5;", "<Enter>", "12*34", "<Down>", "<C-n>", "<Up>", "<Down>", ";", "<Enter>"],
     ["> 12*34;", "= 408", ">"]),
    ("keys the manual does not list do nothing", "xterm-256color",
     ["5;", "<Enter>", "1+2", alt("x"), "<Escape>", alt("X"), alt("p"), alt("n"), alt("w"),
      "<C-x>", "<C-x>", alt("\x1f"), alt("\x0c"), "<C-@>", "<C-]>", ";", "<Enter>"],
     ["> 1+2;", "= 3", ">"]),
    ("an edit to a recalled line stays until enter, which puts the line back", "xterm-256color",
     WALKED + ["<Up>", "<Up>", "<End>", "<Left>", "+5", "<Up>", "<Down>", "<Enter>", "<Up>",
               "<Up>", "<Up>", "<Enter>"],
     ["> 22+5;", "= 27", "> 22;", "= 22", ">"]),
    ("after ctrl-r, up and down walk on from the line found", "xterm-256color",
     ["11;", "<Enter>", "22;", "<Enter>", "33;", "<Enter>", "44;", "<Enter>",
      "<C-r>", "22", "<Right>", "<Up>", "<Enter>", "<C-r>", "22", "<Right>", "<Down>", "<Enter>"],
     ["> 11;", "= 11", "> 33;", "= 33", ">"]),
    ("ctrl-w deletes back to the previous blank", "xterm-256color",
     ["ab+cd ef+gh", "<C-w>", "1"], ["> ab+cd 1"]),
    ("ctrl-w takes brackets and operators with the word", "xterm-256color",
     ["a (b+c)", "<C-w>", "1"], ["> a 1"]),
    ("ctrl-w takes a line without blanks whole", "xterm-256color",
     ["foo.bar", "<C-w>", "1;", "<Enter>"], ["> 1;", "= 1", ">"]),
    ("ctrl-_ undoes each change in turn, typing included", "xterm-256color",
     ["12+34", "<C-w>", "+9", "<C-_>", "7", "<C-_>", "<C-_>", ";", "<Enter>"],
     ["> 12+34;", "= 46", ">"]),
    ("ctrl-x ctrl-u undoes back to the recalled line, and no further", "xterm-256color",
     ["5;", "<Enter>", "<Up>", "<BSpace>", "<BSpace>", "6;", "<C-x>", "<C-u>", "<C-x>", "<C-u>",
      "<C-x>", "<C-u>", "<C-x>", "<C-u>", "<Enter>"],
     ["> 5;", "= 5", "> 5;", "= 5", ">"]),
    ("alt-< and alt-> go to the first line and back to the one typed", "xterm-256color",
     WALKED + ["3", "<Up>", alt("<"), alt(">"), ";", "<Enter>", alt("<"), "<Enter>"],
     ["> 3;", "= 3", "> 1;", "= 1", ">"]),
    ("ctrl-o runs the line and recalls the next", "xterm-256color",
     WALKED + ["<Up>", "<Up>", "<C-o>"],
     ["> 22;", "= 22", "> 333;"]),
    ("alt-t swaps the words around the cursor", "xterm-256color",
     ["10-2", "<Left>", alt("t"), ";", "<Enter>", "12-345", alt("t"), ";", "<Enter>"],
     ["> 2-10;", "= -8", "> 345-12;", "= 333", ">"]),
    ("alt-r gives the line back as the history has it, and undo takes that back", "xterm-256color",
     ["22;", "<Enter>", "<Up>", "<BSpace>", "<BSpace>", "3;", alt("r"), "<Enter>", "5+5", alt("r"),
      "7;", "<Enter>", "6", alt("r"), "<C-_>", ";", "<Enter>"],
     ["> 22;", "= 22", "> 7;", "= 7", "> 6;", "= 6", ">"]),
    ("ctrl-b, ctrl-f, ctrl-p and ctrl-n", "xterm-256color",
     ["1;", "<Enter>", "2+3", "<C-b>", "<C-b>", "0", "<C-f>", "0", "<C-p>", "<C-n>", ";",
      "<Enter>"],
     ["> 20+03;", "= 23", ">"]),
    ("ctrl-y puts back what was deleted last", "xterm-256color",
     ["12+34", "<C-w>", "5*", "<C-y>", ";", "<Enter>"],
     ["> 5*12+34;", "= 94", ">"]),
    ("deletions one after another are put back together", "xterm-256color",
     ["12 +34", "<C-w>", "<C-w>", "<C-y>", ";", "<Enter>", "12 +34", "<C-w>", "5", "<BSpace>",
      "<C-w>", "<C-y>", ";", "<Enter>"],
     ["> 12 +34;", "= 46", "> 12 ;", "= 12", ">"]),
    ("ctrl-t swaps characters, alt-c, alt-u and alt-l change case", "xterm-256color",
     ["let ab = 2; let Ab = 3; let AB = 5;", "<Enter>", "ba", "<C-a>", "<C-t>", "ab+", "<C-e>",
      "<C-t>", "+ab+AB;", "<C-a>", alt("f"), alt("c"), alt("u"), alt("l"), "<Enter>"],
     ["> ab+Ab+AB+ab;", "= 12", ">"]),
    ("alt and digits do the next key that many times", "xterm-256color",
     ["9999+1", alt("4"), "<Left>", alt("2"), "<BSpace>", "<End>", ";", "<Enter>",
      "1234567890123", alt("1"), "1", "<BSpace>", ";", "<Enter>", "5;", alt("3"), "<Enter>"],
     ["> 99+1;", "= 100", "> 12;", "= 12", "> 5;", "= 5", ">"]),
    ("ctrl-v inserts the next key as it is", "xterm-256color",
     ["1", "<C-v>", "<Tab>", "+2;", "<Enter>"],
     ["> 1     +2;", "= 3", ">"]),
    ("backspace in a search keeps the line found while it holds the text", "xterm-256color",
     ["12;", "<Enter>", "13;", "<Enter>", "21;", "<Enter>", "<C-r>", "1", "<C-r>", "2", "<BSpace>",
      "<Enter>"],
     ["> 12;", "= 12", ">"]),
    ("ctrl-c at tab's question drops the line", "xterm-256color",
     [declared(f"m{i}" for i in range(101)), "<Enter>", "<C-l>", "1+m", "<Tab>", "<C-c>", "2;",
      "<Enter>"],
     ["> 1+m", "Display all 101 possibilities? (y or n)", "> 1+m^C", "> 2;", "= 2", ">"]),
    ("a pasted tab stays a tab", "xterm-256color",
     ["let alpha = 21;", "<Enter>", "<bracketed paste:al\t* 2;\\n>"],
     ["> al    * 2;", "get: undefined name al", "get: undefined name al", ">"]),
    ("nothing is asked inside a paste", "xterm-256color",
     [declared(f"p{i}" for i in range(150)), "<Enter>", "<C-l>",
      "<bracketed paste:let pz = 1 +\t2;\\npz*2;\\npz+1;\\n>"],
     ["> let pz = 1 +  2;", "= 3", "> pz*2;", "= 6", "> pz+1;", "= 4", ">"]),
    ("the history keeps more than 1,000 lines", "xterm-256color",
     ["<paste:" + "".join(f"{i};\\n" for i in range(1001)) + ">", alt("<")],
     ["= 1000", "> 0;"]),
]


# Each key that the manual page's LINE EDITING lists, and the case above (or
# the test) that shows what it does: the page lists exactly these. The case
# "keys the manual does not list do nothing" types some that it does not.
MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "man", "calculator.1")
MANUAL_KEYS = {
    "Enter": "arrows",
    "Left": "arrows", "Right": "arrows", "Ctrl-B": "ctrl-b, ctrl-f, ctrl-p and ctrl-n",
    "Ctrl-F": "ctrl-b, ctrl-f, ctrl-p and ctrl-n",
    "Ctrl-Left": "ctrl-left and alt-left by a word", "Alt-Left": "ctrl-left and alt-left by a word",
    "Ctrl-Right": "ctrl-right and alt-right by a word",
    "Alt-Right": "ctrl-right and alt-right by a word",
    "Alt-B": "alt-b stops where the language's word does", "Alt-F": "alt-f and alt-d",
    "Home": "home and end", "End": "home and end",
    "Ctrl-A": "ctrl-a, ctrl-e and delete", "Ctrl-E": "ctrl-a, ctrl-e and delete",
    "Backspace": "home and end", "Delete": "ctrl-a, ctrl-e and delete",
    "Alt-Backspace": "alt-backspace", "Alt-D": "alt-f and alt-d",
    "Ctrl-U": "ctrl-u kills before the cursor", "Ctrl-K": "ctrl-k kills after the cursor",
    "Ctrl-W": "ctrl-w deletes back to the previous blank",
    "Ctrl-Y": "ctrl-y puts back what was deleted last",
    "Ctrl-T": "ctrl-t swaps characters, alt-c, alt-u and alt-l change case",
    "Alt-T": "alt-t swaps the words around the cursor",
    "Alt-C": "ctrl-t swaps characters, alt-c, alt-u and alt-l change case",
    "Alt-U": "ctrl-t swaps characters, alt-c, alt-u and alt-l change case",
    "Alt-L": "ctrl-t swaps characters, alt-c, alt-u and alt-l change case",
    "Ctrl-_": "ctrl-_ undoes each change in turn, typing included",
    "Ctrl-X Ctrl-U": "ctrl-x ctrl-u undoes back to the recalled line, and no further",
    "Alt-R": "alt-r gives the line back as the history has it, and undo takes that back",
    "Up": "history recalls, once for lines alike",
    "Down": "down on the newest line keeps it; up then down brings it back",
    "Ctrl-P": "ctrl-b, ctrl-f, ctrl-p and ctrl-n", "Ctrl-N": "ctrl-b, ctrl-f, ctrl-p and ctrl-n",
    "Alt-<": "alt-< and alt-> go to the first line and back to the one typed",
    "Alt->": "alt-< and alt-> go to the first line and back to the one typed",
    "Ctrl-O": "ctrl-o runs the line and recalls the next",
    "Ctrl-R": "ctrl-r shows the search, ctrl-r again goes further back",
    "Tab": "tab completes a name and a keyword",
    "Insert": "delete; insert, page up and down type nothing",
    "Page Up": "delete; insert, page up and down type nothing",
    "Page Down": "delete; insert, page up and down type nothing",
    "Ctrl-V": "ctrl-v inserts the next key as it is",
    "Alt-0": "alt and digits do the next key that many times",
    "Alt-9": "alt and digits do the next key that many times",
    "Ctrl-L": "tab lists in sorted columns, again at each tab",
    "Ctrl-C": "ctrl-c drops the unfinished statement",
    "Ctrl-D": "ctrl-d on an empty line ends the input",
    "Ctrl-Z": "test_stop_and_go_on",
}


def manual_keys():
    """The keys of the manual page's LINE EDITING: the first line of each
    tagged paragraph, as in `.BR Home ", " End` or `.BR Alt\\-0 " \\(en " Alt\\-9`."""
    with open(MANUAL) as f:
        page = f.read().split("\n.SH ")
    section = next(part for part in page if part.startswith("LINE EDITING"))
    keys = []
    lines = section.split("\n")
    for tag, line in zip(lines, lines[1:]):
        if tag == ".TP":
            words = shlex.split(line.replace("\\-", "-").replace("\\&", ""))[1:]
            keys += [word for word in words if word[0] not in ", "]  # not ", " nor " \\(en "
    return keys


# The screen, the prompts, the bytes and the signals at a terminal: (name,
# builds, environment, what runs before the program: shell statements ending
# in ';' or a command that runs it, steps, screen). The
# builds: "editing" (a build with it, at a terminal it knows), "plain" (the
# build without it, and TERM=dumb), or "any" (all of these). "<signal:NAME>" sends
# the signal to the program; a list of lines, that the screen is those
# lines; "<scrollback:N>", that tmux holds N lines above the screen. With a
# screen of "=", the screen is the whole
# screen, each line exactly once; otherwise its last lines.
NONBLOCKING = ("python3 -c 'import fcntl, os, sys; fcntl.fcntl(0, fcntl.F_SETFL, os.O_NONBLOCK); "
               "os.execv(sys.argv[1], sys.argv[1:])'")
EARLY = "<before the prompt>"  # as a first step: the steps do not wait for the prompt
WRAPPED = "1+" * 40 + "1"  # 81 characters: wraps at 60, 50 and 70 columns
LONG = "1+" * 69 + "1"  # 139 characters: two rows at 80 columns, three at 60
AT_80 = [("> " + LONG)[:80], ("> " + LONG)[80:]]
AT_60 = [("> " + LONG)[i:i + 60] for i in (0, 60, 120)]
PREVIEW = ["= 70"]  # LONG's, below it
SEARCHED = "1+" * 20 + "abc*7;"  # found at 60 columns, "1+a" on the search's second row
UTF8 = {"LC_ALL": "C.UTF-8"}
SCREEN_CASES = [
    ("resizes and resize signals draw the line once", "editing", {}, "",
     ["12+3", "<width:100>", "<width:60>", "<signal:WINCH>", "<signal:WINCH>", ["> 12+3", "= 15"],
      ";", "<Enter>"], ["=", "> 12+3;", "= 15", ">"]),
    ("stop and continue from outside draw the line once", "editing", {}, "",
     ["2+2", "<signal:STOP>", "<signal:CONT>", "<signal:STOP>", "<signal:CONT>", ["> 2+2", "= 4"],
      ";", "<Enter>"], ["=", "> 2+2;", "= 4", ">"]),
    ("a wrapped line resized is edited as shown", "editing", {}, "",
     [WRAPPED, "<width:50>", "<width:70>", "<Left>", "<signal:WINCH>", "<signal:STOP>",
      "<signal:CONT>", "<End>", "<BSpace>", "2;", "<Enter>"],
     ["=", ("> " + WRAPPED[:-1] + "2;")[:70], ("> " + WRAPPED[:-1] + "2;")[70:], "= 42", ">"]),
    ("a wrapped line on the top row, narrowed and widened again", "editing", {}, "",
     ["<width:80>", [">"], "<paste:" + LONG + ">", AT_80 + PREVIEW, "<width:60>", AT_60 + PREVIEW,
      "<width:80>", "<scrollback:0>"], ["="] + AT_80 + PREVIEW),
    ("a wrapped line on the top row, a resize signal", "editing", {}, "",
     ["<width:80>", [">"], "<paste:" + LONG + ">", AT_80 + PREVIEW, "<signal:WINCH>",
      "<scrollback:0>"], ["="] + AT_80 + PREVIEW),
    ("a wrapped line on the top row, stopped and continued", "editing", {}, "",
     ["<width:80>", [">"], "<paste:" + LONG + ">", AT_80 + PREVIEW, "<signal:STOP>",
      "<signal:CONT>", "<scrollback:0>"], ["="] + AT_80 + PREVIEW),
    ("ctrl-u on a line taller than the screen leaves the line typed in sight", "editing", {}, "",
     ["<paste:" + "1+" * 1000 + "1>", "<C-u>", "2+2", ["> 2+2", "= 4"], ";", "<Enter>"],
     ["=", "> 2+2;", "= 4", ">"]),
    ("a line on the top row, a resize signal", "editing", {}, "",
     ["12+3", "<signal:WINCH>", "<scrollback:0>"], ["=", "> 12+3", "= 15"]),
    ("a wrapped line lower down, narrowed and widened again", "editing", {}, "printf 'a\\nb\\n';",
     ["<width:80>", ["a", "b", ">"], "<paste:" + LONG + ">", ["a", "b"] + AT_80 + PREVIEW,
      "<width:60>", ["b"] + AT_60 + PREVIEW, "<width:80>", "<scrollback:0>"],
     ["=", "a", "b"] + AT_80 + PREVIEW),
    ("a resize signal during a search draws its wrapped line once", "editing", {}, "",
     ["let abc = 2;", "<Enter>", SEARCHED, "<Enter>", "<C-r>", "1+a", "<signal:WINCH>",
      "<signal:WINCH>", "<Right>", "<Enter>"],
     ["=", "> let abc = 2;", "= 2", "> " + SEARCHED, "= 34", "> " + SEARCHED, "= 34", ">"]),
    ("a resize signal while tab asks leaves the question", "editing", {}, "",
     [declared(f"m{i}" for i in range(101)), "<Enter>", "<C-l>", "m", "<Tab>", "<signal:WINCH>",
      "n"], ["=", "> m", "Display all 101 possibilities? (y or n)", "> m"]),
    ("a blank line and empty statements prompt anew", "editing", {}, "",
     ["<Enter>", "<Enter>", ";;", "<Enter>", "1 +", "<Enter>", "<Enter>", "2;", "<Enter>"],
     ["=", ">", ">", "> ;;", "> 1 +", ".", ". 2;", "= 3", ">"]),
    ("the rest of a line answers on rows of its own", "editing", {}, "",
     ["7%2;", "<Enter>", "1; 2;", "<Enter>"],
     ["=", "> 7%2;", "= 7", "primary expected", "primary expected", "> 1; 2;", "= 1", "= 2", ">"]),
    ("a result after ctrl-d starts a row", "editing", {}, "",
     ["let x = 25;", "<Enter>", "x + 1", "<Enter>", "<C-d>"],
     ["=", "> let x = 25;", "= 25", "> x + 1", ".", "= 26", "[exit 0]"]),
    ("the shell's prompt after the program ends starts a row", "editing", {}, "",
     ["1; Q", "<Enter>"], ["=", "> 1; Q", "= 1", "[exit 0]"]),
    ("without editing each statement has its prompt", "plain", {}, "",
     ["1; 2; Q", "<Enter>"], ["=", "> 1; 2; Q", "= 1", "> = 2", "> [exit 0]"]),
    ("a statement that goes on after a line's last one", "editing", {}, "",
     ["1; 2", "<Enter>", "+3;", "<Enter>"], ["=", "> 1; 2", "= 1", ". +3;", "= 5", ">"]),
    ("the discard after an error prompts", "editing", {}, "",
     ["(1++*3)", "<Enter>", "7;", "<Enter>", "8;", "<Enter>"],
     ["> (1++*3)", "primary expected", "primary expected", ". 7;", "> 8;", "= 8", ">"]),
    ("ctrl-c ends the discard", "editing", {}, "",
     ["(1++*3)", "<Enter>", "<C-c>", "9;", "<Enter>"],
     ["> (1++*3)", "primary expected", "primary expected", ". ^C", "> 9;", "= 9", ">"]),
    ("under C a non-ASCII letter is two bytes, no letter", "editing", {"LC_ALL": "C"}, "",
     ["let x = 1;", "<Enter>", "x", "<#c3>", "<#a9>", ";", "<Enter>"],
     ["> x\\U+DCC3\\U+DCA9;", "Bad token", "Bad token", ">"]),
    ("a byte that is no character is kept", "editing", UTF8, "",
     ["let x = 1;", "<Enter>", "x", "<#ff>", ";", "<Enter>"],
     ["> x\\U+DCFF;", "Bad token", "Bad token", ">"]),
    ("the byte after a broken sequence is kept", "editing", UTF8, "",
     ["2", "<#c3>", "*3;", "<Enter>", "7", "<#e2>", "<#82>", ";", "<Enter>"],
     ["> 2\\U+DCC3*3;", "Bad token", "Bad token", "> 7\\U+DCE2\\U+DC82;", "Bad token",
      "Bad token", ">"]),
    ("tab takes no byte that is no character for part of a name", "editing", UTF8, "",
     ["let alpha = 1;", "<Enter>", "al", "<#ff>", "p;", "<Left>", "<Tab>", "<Enter>"],
     ["> al\\U+DCFFp;", "Bad token", "Bad token", ">"]),
    ("a byte that is no character is deleted whole", "editing", UTF8, "",
     ["9", "<#ff>", "<BSpace>", ";", "<Enter>"], ["> 9;", "= 9", ">"]),
    ("ctrl-c leaves ^C at the end of the dropped line", "editing", {}, "",
     ["12+3", "<Left>", "<Left>", "<C-c>", "7;", "<Enter>"], ["=", "> 12+3^C", "> 7;", "= 7", ">"]),
    ("ctrl-c without editing drops the statement", "plain", {}, "",
     ["let keep = 5;", "<Enter>", "5*", "<C-c>", "keep;", "<Enter>"],
     ["> let keep = 5;", "= 5", "> 5*^C", "> keep;", "= 5", ">"]),
    ("signals ignored by trap stay ignored", "any", {}, "trap '' TERM HUP;",
     ["1+", "<signal:TERM>", "<signal:HUP>", "2;", "<Enter>"], ["> 1+2;", "= 3", ">"]),
    ("signals ignored by env stay ignored", "any", {}, "env --ignore-signal=TERM,HUP",
     ["1+", "<signal:TERM>", "<signal:HUP>", "2;", "<Enter>"], ["> 1+2;", "= 3", ">"]),
    ("a non-blocking terminal is waited on", "any", {}, NONBLOCKING,
     ["6*7;", "<Enter>", "<C-d>"], ["> 6*7;", "= 42", ">", "[exit 0]"]),
    ("ctrl-d between lines ends the input", "any", {}, "",
     ["<paste:" + "1;\\n" * 300 + ">", "<C-d>"], [">", "[exit 0]"]),
    ("ctrl-d typed before the prompt ends the input", "any", {}, "sleep 1;",
     [EARLY, "<C-d>"], [">", "[exit 0]"]),
    ("wide characters are drawn where they are", "editing", UTF8, "",
     ["a中文b", "<Left>", "<Left>", "<Left>", "X", "<C-b>", "<C-f>", ["> aX中文b"], "Y", ["> aXY中文b"],
      "<C-e>", "<C-u>", "1" * 57 + "中文", "<Home>", "2", "<End>", "3"],
     ["=", "> 2" + "1" * 57, "中文3"]),
    ("a combining mark stays on its letter", "editing", UTF8, "",
     ["ae", "<#cc 81>", "bc", "<Left>", "<Left>", "Z"], ["=", "> ae\u0301Zbc"]),
    ("sigint while a line is edited drops it as ctrl-c does", "editing", {}, "",
     ["12+3", "<signal:INT>", "7;", "<Enter>"], ["=", "> 12+3^C", "> 7;", "= 7", ">"]),
    ("esc ends a search on the line found, and the next key acts alone", "editing", {}, "",
     ["1;", "<Enter>", "2;", "<Enter>", "3;", "<Enter>", "<C-r>", "2", "<Escape>",
      ["> 1;", "= 1", "> 2;", "= 2", "> 3;", "= 3", "> 2;"], "5+", "<Enter>"],
     ["=", "> 1;", "= 1", "> 2;", "= 2", "> 3;", "= 3", "> 5+2;", "= 7", ">"]),
    # A NUL (Ctrl-@) is another control key, also where it waits as a line
    # begins: typed ahead of the prompt, or left of a paste.
    ("a nul typed before the prompt does nothing", "editing", {}, "sleep 1;",
     [EARLY, "<C-@>", "2+2;", "<Enter>"], ["> 2+2;", "= 4", ">"]),
    ("a nul pasted after a line does nothing", "editing", {}, "",
     [sent("1+1;\r\x002+2;\r")], ["> 1+1;", "= 2", "> 2+2;", "= 4", ">"]),
    # The key that a count repeats is counted, not ended by a NUL.
    ("a count then a nul does nothing that many times", "editing", {}, "",
     [sent("\x1b3\x00"), "5;", "<Enter>"], ["=", "> 5;", "= 5", ">"]),
    # A count before a key whose sequence another key breaks off: no key to
    # repeat, and the lines after it are read as typed.
    ("a count then a broken sequence repeats nothing", "editing", {}, "",
     ["1", sent("\x1b3\x1b["), "<C-c>", "2;", "<Enter>"], ["=", "> 1^C", "> 2;", "= 2", ">"]),
]

GERMAN = [  # (locale, typed, screen)
    (("de_DE", "UTF-8"), ["é1", "<Left>", "<BSpace>", "<End>", ";", "<Enter>", "0.5+1;", "<Enter>"],
     ["> 1;", "= 1", "> 0.5+1;", "= 1.5", ">"]),
    # é in that locale, which a UTF-8 terminal cannot show; still no letter
    (("de_DE", "ISO-8859-1"), ["<#e9>", ";", "<Enter>"], ["Bad token", "Bad token", ">"]),
]


def screen_step(pane, step, pid):
    """A step of SCREEN_CASES: a signal, a check of the whole screen (its
    lines, or one line as "<screen:LINE>"), of the scrollback, or a step as
    Pane.steps takes it."""
    if isinstance(step, list):
        pane.stays(step)
    elif step.startswith("<signal:"):
        time.sleep(0.2)  # the keys before it are read
        subprocess.run(["kill", f"-{step[8:-1]}", pid], check=True)
        time.sleep(0.2)
    elif step.startswith("<screen:"):
        pane.stays([step[8:-1]])
    elif step.startswith("<scrollback:"):
        pane.scrollback_stays(int(step[12:-1]))
    else:
        pane.steps([step])


def read_when_written(path):
    """The line the pane's shell writes into path (the program's pid, the
    terminal's modes), once written whole."""
    deadline = time.monotonic() + WAIT
    while True:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read()
            if text.endswith("\n"):
                return text.strip()
        assert time.monotonic() < deadline, f"{path} not written"
        time.sleep(0.02)


def without_previews(shown):
    """The bytes shown, without the previews' dim text and the looks."""
    return without_looks(re.sub(rb"\x1b\[2m[^\x1b]*\x1b\[0m", b"", shown))


def signalled_while_editing(number, with_output=False):
    """The editing build at a pty of its own, sent the signal `number` once
    the line it edits shows what was typed: the exit status as subprocess
    gives it, and the terminal's modes before and after (with_output: what
    the terminal showed instead)."""
    before = after = status = None
    pid, fd = pty.fork()
    if pid == 0:
        for inherited in (signal.SIGPIPE, signal.SIGXFSZ):  # ignored by Python
            signal.signal(inherited, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.execve(CALCULATOR, [CALCULATOR], {"TERM": "xterm", "PATH": os.environ["PATH"]})
    try:
        before = fresh_modes()
        shown, deadline = b"", time.monotonic() + WAIT
        while time.monotonic() < deadline and b"> 1 +" not in without_looks(shown):
            if b"> " in shown and not without_looks(shown).endswith(b"1 +"):
                os.write(fd, b"1 +")
            if select.select([fd], [], [], 0.1)[0]:
                shown += os.read(fd, 4096)
        os.kill(pid, number)
        while time.monotonic() < deadline and status is None:
            ended, code = os.waitpid(pid, os.WNOHANG)
            status = code if ended else time.sleep(0.01)
        after = termios.tcgetattr(fd)
        while select.select([fd], [], [], 0.1)[0]:
            try:
                shown += os.read(fd, 4096)
            except OSError:  # the program is gone and the terminal with it
                break
    finally:
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
    status = status and os.waitstatus_to_exitcode(status)
    return (status, shown) if with_output else (status, before, after)


def long_line_at_a_terminal(address_space_kib, terms):
    """The editing build at a pty under an address-space limit, the line
    1+1+...+1; of `terms` terms pasted once the prompt shows, then Ctrl-D:
    what the terminal shows, and the exit status."""
    line = ("+".join(["1"] * terms) + ";\r").encode()
    pid, fd = pty.fork()
    if pid == 0:
        limit = address_space_kib * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        os.execve(CALCULATOR, [CALCULATOR], {"TERM": "xterm", "PATH": os.environ["PATH"]})
    os.set_blocking(fd, False)  # a write never waits on an echo we have not read yet
    deadline = time.monotonic() + 60
    shown, sent, ended = b"", 0, False
    while time.monotonic() < deadline:
        writing = [fd] if b"> " in shown and sent < len(line) else []
        readable, writable, _ = select.select([fd], writing, [], 2)
        if not readable and not writable:
            if ended:
                break
            os.write(fd, b"\x04")  # quiet: the line is read, or the program is gone
            ended = True
        if readable:
            try:
                data = os.read(fd, 1 << 16)
            except OSError:  # the program has ended
                break
            if not data:
                break
            shown += data
        if writable:
            try:
                sent += os.write(fd, line[sent:sent + 4096])
            except BlockingIOError:
                pass
    else:
        os.kill(pid, signal.SIGKILL)
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return shown, os.waitstatus_to_exitcode(status)



# Typed, with the screen shown on the way (a list), and the whole screen
# then: the preview below the line (dim, which the screen's text does not
# show), where it shows none and how it leaves the screen.
SHOWN_8 = ["> 4*2", "= 8"]
PREVIEW_CASES = [
    ("a live value", ["1+2"], ["> 1+2", "= 3"]),
    ("none for a statement not whole", ["1+2", ["> 1+2", "= 3"], " +"], ["> 1+2 +"]),
    ("none for an error", ["1/1", ["> 1/1", "= 1"], "<BSpace>", "0"], ["> 1/0"]),
    ("none for Q", ["2", ["> 2", "= 2"], "<BSpace>", "Q"], ["> Q"]),
    ("after the statements before it on the line", ["let r = 2; r*3"],
     ["> let r = 2; r*3", "= 6"]),
    ("none where an error before it swallows it",
     ["1/0; 2", ["> 1/0; 2", "= 2"], "<Left>", "<Left>", "<BSpace>"], ["> 1/0 2"]),
    ("a statement over two lines", ["(1+", "<Enter>", "2)"], ["> (1+", ". 2)", "= 3"]),
    ("the earlier line's preview gone", ["2*3", "<Enter>"], ["> 2*3", ".", "= 6"]),
    ("no name changed", ["let x = 1;", "<Enter>", "x = 5", "<C-u>", "x"],
     ["> let x = 1;", "= 1", "> x", "= 1"]),
    ("no name declared", ["let z = 3", ["> let z = 3", "= 3"], "<C-c>", "z;", "<Enter>"],
     ["> let z = 3^C", "> z;", "get: undefined name z", "get: undefined name z", ">"]),
    ("cleared before the answer", ["4*2", SHOWN_8, "<End>", ";", "<Enter>"],
     ["> 4*2;", "= 8", ">"]),
    ("cleared before ^C", ["4*2", SHOWN_8, "<C-c>"], ["> 4*2^C", ">"]),
    ("cleared before Q", ["4*2", SHOWN_8, "<C-u>", "Q", "<Enter>"], ["> Q", "[exit 0]"]),
    ("cleared before Ctrl-D", ["4*2", SHOWN_8, "<C-u>", "<C-d>"], [">", "[exit 0]"]),
    ("cleared before a Tab list", ["let al = 5; let alpha = 1; let alps = 2;", "<Enter>", "al",
                                   "<Tab>"],
     ["> let al = 5; let alpha = 1; let alps = 2;", "= 5", "= 1", "= 2", "> al",
      "al     alpha  alps", "> al", "= 5"]),
    ("cleared for Ctrl-R", ["4*2", SHOWN_8, "<C-r>"], ["(reverse-i-search)`': 4*2"]),
    ("drawn once after a resize", ["4*2", "<width:40>", "<width:60>"], SHOWN_8),
]


# Ctrl-Z while a line is edited stops the program with the terminal as the
# shell expects it, the preview cleared first; after fg the line is drawn
# once, preview and all, to be edited on. Rows: the keys before Ctrl-Z, the
# rows they leave above the line, the line's rows as edited and as stopped,
# the keys after fg and the rows they end with.
STOPS = [
    (["let x = 4;", "<Enter>", "x*"], ["> let x = 4;", "= 4"], ["> x*"], ["> x*"],
     ["3;", "<Enter>"], ["> x*3;", "= 12", ">"]),
    (["4*2"], [], SHOWN_8, ["> 4*2"], [";", "<Enter>"], ["> 4*2;", "= 8", ">"]),
]


STATEMENTS_TYPED = 150  # made at random and typed, by the property test of the preview
RESULT = re.compile(r"= -?(inf|nan|[0-9.]+(e[-+][0-9]+)?)")  # not "= missing in declaration"


class Statements:
    """Statements of the language at random, made from its grammar (not
    listed): numerals, names declared and not, declarations, assignments,
    brackets, now and then a bad token or a bracket left open."""

    NUMERALS = ["0", "7", "12", "3.5", ".25", "1e3", "2.5e-3", "9", "0.1", "4.", "2", "1e400", "1e"]
    NAMES = ["a", "b", "a", "b", "total", "k", "c", "x1", "nope"]

    def __init__(self, seed):
        self.random = random.Random(seed)

    def statement(self):
        r = self.random
        head = ""
        kind = r.randrange(10)
        if kind == 0:
            head = r.choice(["let ", "const "])
        if kind <= 1:
            head += r.choice(self.NAMES) + " = "
        return head + self.expression(0)

    def expression(self, depth):
        e = self.term(depth)
        for _ in range(self.random.randrange(3)):
            e += self.random.choice("+-*/") + self.term(depth)
        return e

    def term(self, depth):
        r = self.random
        kind = r.randrange(3 if depth > 2 else 8)
        if kind == 1:
            return r.choice(self.NAMES)
        if kind == 2 and r.randrange(12) == 0:
            return r.choice("$%#")
        if kind == 3:
            return "(" + self.expression(depth + 1) + (")" if r.randrange(12) else "")
        if kind == 4:
            return "-" + self.term(depth + 1)
        if kind == 5:
            return f"({r.choice(self.NAMES)} = {self.expression(depth + 1)})"
        return r.choice(self.NUMERALS)

    def typed(self):
        """A statement as typed: whole or cut anywhere, on one line or on two."""
        text = self.statement()
        while len(text) > 60:  # on one row
            text = self.statement()
        if self.random.randrange(3) == 0:
            text = text[:self.random.randrange(len(text) + 1)]
        if len(text) > 2 and self.random.randrange(6) == 0:
            cut = self.random.randrange(1, len(text))
            return [text[:cut], text[cut:]]
        return [text]



def wait_for_prompt(pane, after=None):
    """The prompt that the last row shows once a line is waited for ("> "
    or ". "; a preview may stand below it), below the row `after` where it
    is given."""
    deadline = time.monotonic() + WAIT
    while True:
        screen = pane.screen()
        if len(screen) > 1 and screen[-1].startswith("= ") and screen[-2] == ".":
            screen = screen[:-1]  # the earlier lines of the statement have a preview
        last = screen[-1] if screen else ""
        if last in (">", ".") and (after is None or after in screen[:-1]):
            return last + " "
        if time.monotonic() > deadline:
            raise AssertionError(f"no prompt; the screen is {screen!r}")
        time.sleep(0.01)


def wait_for_line(pane, line):
    """The row, from the top, that shows the line being edited, once it does."""
    deadline = time.monotonic() + WAIT
    while True:
        screen = pane.screen()
        for row in range(len(screen) - 1, max(len(screen) - 3, -1), -1):
            if screen[row] == line.rstrip():
                return row
        if time.monotonic() > deadline:
            raise AssertionError(f"{line!r} not shown; the screen is {screen!r}")
        time.sleep(0.01)


class Terminal(unittest.TestCase):
    def pane(self, session, command=None, environment=None, width=80):
        pane = Pane(session, command or calculator_then_status(), environment, width)
        self.addCleanup(pane.close)
        return pane

    def in_a_job_shell(self, session, command):
        """A shell with job control, at its prompt, given `command` to run."""
        pane = self.pane(session, "env -i TERM=screen PS1='$ ' bash --norc --noprofile -i")
        pane.wait_for(["$"])
        pane.type(command)
        pane.enter()
        return pane

    @unittest.skipIf(RLWRAP, "the plain terminal cases")
    def test_session(self):
        # A line that continues a statement has a prompt of its own where
        # lines are edited, and none where the terminal reads them; there a
        # prompt is shown only where a line is waited for.
        goes_on = ". " if EDITING else ""
        then = "" if EDITING else "> "
        pane = self.pane("typed")
        pane.stays([">"])  # the prompt is on screen while the program waits
        pane.type("2+3")
        pane.enter()
        # No result yet; where lines are edited, the statement's preview.
        pane.stays(["> 2+3"] + ([goes_on.strip(), "= 5"] if EDITING else []))
        pane.type(";")
        pane.enter()
        pane.wait_for(["> 2+3", goes_on + ";", "= 5", ">"])
        pane.type("1/0; 4;")
        pane.enter()
        pane.wait_for(["> 2+3", goes_on + ";", "= 5", "> 1/0; 4;",
                       "divide by zero", "divide by zero", then + "= 4", ">"])
        pane.type("1 +")
        pane.enter()
        pane.type("2;")
        pane.enter()
        pane.wait_for(["> 2+3", goes_on + ";", "= 5", "> 1/0; 4;",
                       "divide by zero", "divide by zero", then + "= 4",
                       "> 1 +", goes_on + "2;", "= 3", ">"])
        pane.type("Q")
        pane.enter()
        pane.wait_for(["> 2+3", goes_on + ";", "= 5", "> 1/0; 4;",
                       "divide by zero", "divide by zero", then + "= 4",
                       "> 1 +", goes_on + "2;", "= 3", "> Q", "[exit 0]"])

    @unittest.skipUnless(RLWRAP, "run with --rlwrap")
    def test_rlwrap_recalls_the_previous_line(self):
        # The calculator reads lines as the terminal gives them; rlwrap adds
        # editing and history on top, with no library in the program.
        home = tempfile.mkdtemp(prefix="calculator-rlwrap-")  # for rlwrap's history file
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        pane = self.pane("rlwrap", f"HOME={shlex.quote(home)} rlwrap " + calculator_then_status())
        pane.wait_for([">"])
        pane.type("6*7;")
        pane.enter()
        pane.wait_for(["> 6*7;", "= 42", ">"])
        pane.up()
        pane.wait_for(["> 6*7;", "= 42", "> 6*7;"])
        pane.enter()
        pane.wait_for(["> 6*7;", "= 42", "> 6*7;", "= 42", ">"])
        pane.type("Q")
        pane.enter()
        pane.wait_for(["> 6*7;", "= 42", "> 6*7;", "= 42", "> Q", "[exit 0]"])

    @unittest.skipIf(RLWRAP, "the plain terminal cases")
    def test_end_of_input(self):
        then = "" if EDITING else "> "
        pane = self.pane("eof")
        pane.wait_for([">"])
        pane.type("let x = 6; x*7;")
        pane.enter()
        pane.wait_for(["> let x = 6; x*7;", "= 6", then + "= 42", ">"])
        pane.ctrl_d()
        pane.wait_for(["> let x = 6; x*7;", "= 6", then + "= 42", ">", "[exit 0]"])  # a fresh line

    @unittest.skipUnless(EDITING, "a build with line editing")
    @entries.rows(EDITING_CASES, 8)
    def test_editing(self, rows):
        for number, (name, steps, screen) in rows:
            with self.subTest(name):
                pane = self.pane(f"edit{number}", width=60)
                pane.wait_for([">"])
                pane.steps(steps)
                pane.wait_for(screen, tail=True)

    @unittest.skipIf(RLWRAP, "the plain terminal cases")
    @entries.rows(SCREEN_CASES, 6)
    def test_screen_prompts_bytes_and_signals(self, rows):
        edited, plain = (["xterm-256color"], ["dumb"]) if EDITING else ([], ["xterm-256color"])
        terms = {"editing": edited, "plain": plain, "any": edited + plain}
        for number, (name, builds, environment, before, steps, screen) in rows:
            for term in terms[builds]:
                with self.subTest(name, term=term):
                    folder = tempfile.mkdtemp(prefix="calculator-screen-")
                    self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                    pid_file = os.path.join(folder, "pid")
                    calculator = shlex.quote(CALCULATOR)
                    script = f"echo $$ > {pid_file}; " + (
                        f"{before} exec {calculator}" if before.endswith(";") or not before
                        else f"exec {before} {calculator}")
                    pane = self.pane(f"screen{number}-{term}",
                                     f"sh -c {shlex.quote(script)}; echo \"[exit $?]\"; sleep 60",
                                     {"TERM": term, **environment}, width=60)
                    if steps[0] != EARLY:
                        pane.wait_for([">"], tail=True)
                    pid = read_when_written(pid_file)
                    for step in steps[steps[0] == EARLY:]:
                        screen_step(pane, step, pid)
                    if screen[0] == "=":
                        pane.stays(screen[1:])
                    else:
                        pane.wait_for(screen, tail=True)

    @unittest.skipUnless(EDITING, "a build with line editing")
    @unittest.skipIf(SANITIZED, "the sanitizers reserve far more address space than this limit")
    def test_a_line_the_editor_cannot_hold_ends_the_session(self):
        # Where its buffer cannot grow, the line is not evaluated cut short.
        # The address space is one in which editing starts (the issue's).
        shown, status = long_line_at_a_terminal(16000, 300000)
        self.assertEqual(status, 1, shown[-300:])
        self.assertIn(b"exception: std::bad_alloc\r\n", shown)
        self.assertNotIn(b"\r\n= ", shown)
        shown, status = long_line_at_a_terminal(64 * 1024, 300000)
        self.assertEqual(status, 0, shown[-300:])
        self.assertIn(b"\r\n= 300000\r\n", shown)

    @unittest.skipUnless(EDITING, "a build with line editing")
    @unittest.skipIf(shutil.which("strace") is None, "no strace, which holds the prompt back")
    @unittest.skipIf(SANITIZED, "the leak checker does not run under strace")
    def test_a_line_typed_as_the_prompt_shows_is_read_whole(self):
        # The terminal reads keys one at a time from before the prompt
        # shows: a line typed at once, even while the program is held
        # (by strace, 0.3 s) just after it wrote the prompt, is read whole,
        # never the 4,095 bytes that a terminal reading whole lines keeps.
        line = ("+".join(["1"] * 5000) + ";\r").encode()  # 10,000 bytes
        held = [shutil.which("strace"), "-o", "/dev/null", "-e", "trace=write",
                "-e", "inject=write:delay_exit=300000:when=1", CALCULATOR]  # the first write
        shown, status = at_terminal(held, [line, b"Q\r"],
                                    env={"TERM": "xterm", "PATH": os.environ["PATH"]})
        self.assertEqual(status, 0, shown[-300:])
        self.assertEqual(re.findall(rb"= [0-9]+", shown), [b"= 5000"])

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_counts_are_bounded(self):
        # A count does its key that many times, up to 1,000, and no more
        # once the line has grown by 8,000 characters; it repeats a key of
        # any kind, Up included, and a sequence longer than any key's is
        # none, which takes no memory however long.
        history = [f"{n};\r".encode() for n in range(1, 13)]
        ones = b"+".join([b"1"] * 2001)  # 4,001 characters
        cases = [  # typed, each part at its prompt; the last result
            (history + [b"\x1b1\x1b2\x1b[A\r", b"Q\r"], b"= 1"),
            ([b"1 +1\x17\x1b2\x1b0\x1b0\x1b0\x19;\r", b"Q\r"], b"= 1001"),
            ([ones + b"\x15\x1b9\x19;\r", b"Q\r"], b"= 4011"),  # "+11+" where the two meet
            ([b"\x1b9\x1b9\x1b9\x1b9\x1b[" + b"1" * 10000 + b"A7;\rQ\r"], b"= 7"),
        ]
        for typed, result in cases:
            with self.subTest(typed=typed[-2 if len(typed) > 1 else 0][:20]):
                usage = []
                shown, status = at_terminal([CALCULATOR], typed, usage=usage)
                self.assertEqual(status, 0, shown[-300:])
                self.assertEqual(re.findall(rb"= [0-9]+", shown)[-1], result)
                if not SANITIZED:  # the sanitizers' own memory is far more
                    self.assertLess(usage[0].ru_maxrss, 64 << 10, "KiB resident")

    @unittest.skipIf(RLWRAP, "the plain terminal cases")
    def test_a_line_the_terminal_cut_short_is_dropped(self):
        # A terminal that reads whole lines keeps 4095 bytes of one and its
        # line end: a line it cut short is not evaluated, and the statement
        # it belongs to goes with it, as Ctrl-C would drop it. Ended by
        # Ctrl-D instead, the 4095 bytes come without a line end.
        ones = lambda n: "+".join(["1"] * n)
        too_long = ones(3000) + ";"  # 6,001 bytes with Enter
        longest = ones(2047) + ";"  # 4,095 with Enter: whole
        cases = [  # typed, the results shown, the messages that it was too long
            ("1 +\r" + too_long + "\r2;\r", [b"= 2"], 1),
            (longest + "\r", [b"= 2047"], 0),
            ("1 +\r" + ones(2501) + ";\x042;\r", [b"= 2"], 1),  # 5,002 bytes, Ctrl-D
            (ones(2048) + ";\x042;\r", [b"= 2"], 1),  # 4,096
            (ones(4096) + "\x042;\r", [b"= 2"], 1),  # 8,191
            (ones(2501) + "\x04\x04", [], 1),  # 5,001, then the end of input
        ]
        for term in ["dumb"] + ([] if EDITING else ["xterm"]):
            for typed, results, messages in cases:
                with self.subTest(term=term, typed=typed[:12]):
                    shown, status = at_terminal([CALCULATOR], typed.encode() + b"Q\r",
                                                env={"TERM": term, "PATH": os.environ["PATH"]})
                    self.assertEqual(status, 0, shown[-300:])
                    self.assertEqual(re.findall(rb"= [0-9]+", shown), results, shown[-300:])
                    self.assertEqual(shown.count(b"line too long for the terminal\r\n"), messages)

    @unittest.skipUnless(EDITING, "a build with line editing")
    @entries.rows(KEY_CASES, 8)
    def test_keys(self, rows):
        for number, (name, term, steps, screen) in rows:
            with self.subTest(name):
                pane = self.pane(f"key{number}", environment={"TERM": term}, width=40)
                pane.wait_for([">"])
                pane.steps(steps)
                pane.wait_for(screen, tail=True)

    def test_the_manual_lists_the_keys_that_act(self):
        keys = manual_keys()
        self.assertEqual(len(keys), len(set(keys)), "a key listed twice")
        self.assertEqual(sorted(keys), sorted(MANUAL_KEYS))
        cases = {case[0] for case in EDITING_CASES + KEY_CASES}
        for key, case in MANUAL_KEYS.items():
            with self.subTest(key):
                self.assertTrue(case in cases or hasattr(self, case), f"no case {case!r}")

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_no_editing_without_a_terminal_type(self):
        # The terminal is read as it gives its lines, without a word.
        for term in ("dumb", ""):
            with self.subTest(term):
                pane = self.pane(f"term-{term or 'empty'}", environment={"TERM": term})
                pane.wait_for([">"])
                pane.steps(["1;", "<Enter>", "<Up>"])
                pane.wait_for(["> 1;", "= 1", "> ^[[A"])

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_german_locales(self):
        # Characters edit whole in the user's encoding; the language and
        # every byte written stay those of the C locale.
        for (name, charmap), steps, screen in GERMAN:
            with self.subTest(f"{name}.{charmap}"):
                environment = locales.environment(name, charmap)
                if environment is None:
                    self.skipTest("localedef cannot make the locale (./scripts/deps.sh locales)")
                pane = self.pane(f"{name}-{charmap}", environment=environment)
                pane.wait_for([">"])
                pane.steps(steps)
                pane.wait_for(screen, tail=True)

    @unittest.skipUnless(EDITING, "a build with line editing")
    @entries.rows(STOPS, 1)
    def test_stop_and_go_on(self, rows):
        for number, (keys, above, edited, as_stopped, after, ended) in rows:
            with self.subTest(keys=keys):
                pane = self.in_a_job_shell(f"jobs{number}", shlex.quote(CALCULATOR))
                started = ["$ " + CALCULATOR]
                pane.wait_for(started + [">"])
                pane.steps(keys)
                pane.wait_for(started + above + edited)
                pane.steps(["<C-z>"])
                stopped = (started + above + as_stopped +
                           ["[1]+  Stopped                 " + CALCULATOR])
                pane.wait_for(stopped + ["$"])
                pane.steps(["fg", "<Enter>"])
                pane.stays(stopped + ["$ fg", CALCULATOR] + edited)
                pane.steps(after)
                pane.wait_for(stopped + ["$ fg", CALCULATOR] + ended)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_stop_and_go_on_with_a_wrapped_line(self):
        # The shell writes below the whole line, wherever the cursor is in
        # it, and after fg the line is drawn once, below what it wrote.
        for key in ("<End>", "<Home>"):
            with self.subTest(key=key):
                pane = self.in_a_job_shell(f"wrapped-jobs-{key[1:-1]}",
                                           f"clear; {shlex.quote(CALCULATOR)}")
                pane.wait_for([">"])
                scrollback = pane.scrollback()  # what the clear put there
                pane.steps(["<paste:" + LONG + ">", key, "<C-z>"])
                stopped = AT_80 + ["[1]+  Stopped                 " + CALCULATOR]
                pane.wait_for(stopped + ["$"])
                pane.steps(["fg", "<Enter>"])
                pane.stays(stopped + ["$ fg", CALCULATOR] + AT_80 + PREVIEW)
                self.assertEqual(pane.scrollback(), scrollback)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_terminal_modes_after_each_way_out(self):
        # The modes before and after, from a shell that does not restore
        # them itself.
        ways_out = [  # typed, or a signal sent while a line is edited; status
            (["Q", "<Enter>"], None, 0),
            (["1+", "<C-d>", "<BSpace>", "<BSpace>", "<C-d>"], None, 0),
            (["1 +"], "TERM", 143),
            (["1 +"], "HUP", 129),
        ]
        for number, (steps, signal, status) in enumerate(ways_out):
            with self.subTest(steps=steps, signal=signal):
                folder = tempfile.mkdtemp(prefix="calculator-modes-")
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                before, after, pid = (os.path.join(folder, f) for f in ("before", "after", "pid"))
                script = (f"stty -g > {before}; sh -c 'echo $$ > {pid}; "
                          f"exec {shlex.quote(CALCULATOR)}'; echo \"[exit $?]\"; "
                          f"stty -g > {after}; sleep 60")
                pane = self.pane(f"modes{number}", f"sh -c {shlex.quote(script)}")
                pane.wait_for([">"])
                pane.steps(steps)
                if signal:
                    time.sleep(0.3)
                    subprocess.run(["kill", f"-{signal}", read_when_written(pid)], check=True)
                pane.wait_for([f"[exit {status}]"], tail=True)
                with open(before) as b:
                    self.assertEqual(read_when_written(after), b.read().strip())

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_terminal_modes_after_every_fatal_signal(self):
        # Each signal whose default ends the program, sent while a line is
        # edited: it ends the program as it would have anyway, the terminal
        # given back first.
        fatal = ["TERM", "HUP", "QUIT", "USR1", "USR2", "ALRM", "PIPE", "XCPU", "XFSZ",
                 "VTALRM", "PROF", "ABRT", "SEGV", "BUS", "TRAP", "SYS", "IO", "FPE", "ILL",
                 "STKFLT", "PWR", "RTMIN", "RTMAX"]
        if SANITIZED:  # the sanitizers' own handlers report these
            fatal = [name for name in fatal if name not in ("SEGV", "BUS", "FPE")]
        for name in fatal:
            with self.subTest(signal=name):
                number = getattr(signal, "SIG" + name)
                status, before, after = signalled_while_editing(number)
                self.assertEqual(status, -number)
                self.assertEqual(after, before)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_the_preview_is_what_the_statement_prints(self):
        # Statements made at random, typed: the preview below the line just
        # before ';' is the result line that the program prints for the
        # statement once ';' and Enter follow, or there is none where it
        # prints none.
        make = Statements(32)
        pane = self.pane("preview-property", environment={"TERM": "xterm-256color"}, width=100)
        pane.wait_for([">"])
        pane.type("let a = 2; let b = 0.5; const k = 3; let total = 0;")
        pane.enter()
        pane.wait_for([">"], tail=True)
        compared = shown = 0
        for _ in range(STATEMENTS_TYPED):
            lines = make.typed()
            for line in lines[:-1]:
                pane.type(line)
                pane.enter()
                wait_for_prompt(pane)
            prompt = wait_for_prompt(pane)
            pane.type(lines[-1])
            row = wait_for_line(pane, prompt + lines[-1])
            screen = pane.screen()
            preview = screen[row + 1] if row + 1 < len(screen) else ""
            pane.type(";")
            pane.enter()
            wait_for_prompt(pane, after=prompt + lines[-1] + ";")
            screen = pane.screen()
            # What the statement that ';' ended printed comes last: its result
            # line, or its messages, or nothing where it was thrown away.
            printed = [screen[-2]] if RESULT.fullmatch(screen[-2]) else []
            self.assertEqual([preview] if preview else [], printed,
                             f"typed {lines!r}; the screen is {screen!r}")
            compared += 1
            shown += bool(preview)
        print(f"{compared} statements compared at the terminal, {shown} with a preview")
        self.assertGreater(shown, 10)


    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_the_preview_as_typed(self):
        for number, (name, steps, screen) in enumerate(PREVIEW_CASES):
            with self.subTest(name):
                pane = self.pane(f"preview{number}", width=60)
                pane.wait_for([">"])
                for step in steps:
                    if isinstance(step, list):
                        pane.wait_for(step)
                    else:
                        pane.steps([step])
                pane.stays(screen)
                self.assertEqual(pane.scrollback(), 0)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_colours_as_the_terminal_describes_them(self):
        # The looks as tmux shows them (capture-pane -e): colours where the
        # terminal describes them and NO_COLOR is not set, the preview where
        # it has dim; the shell's line after Q in none of them.
        typed = "let v = 1; const c = 2; (v+c)*3.5 - nope $"
        coloured = ("\x1b[1m\x1b[35mlet\x1b[0m\x1b[39m\x1b[49m \x1b[32mv\x1b[39m \x1b[34m=\x1b[39m "
                    "\x1b[36m1\x1b[34m;\x1b[39m \x1b[1m\x1b[35mconst\x1b[0m\x1b[39m\x1b[49m "
                    "\x1b[33mc\x1b[39m \x1b[34m=\x1b[39m \x1b[36m2\x1b[34m;\x1b[39m \x1b[34m(\x1b[32mv"
                    "\x1b[34m+\x1b[33mc\x1b[34m)*\x1b[36m3.5\x1b[39m \x1b[34m-\x1b[39m "
                    "\x1b[4m\x1b[31mnope\x1b[0m\x1b[39m\x1b[49m \x1b[7m\x1b[31m$")
        plain = "let v = 1; const c = 2; (v+c)*3.5 - \x1b[4mnope\x1b[0m\x1b[39m\x1b[49m \x1b[7m$"
        cases = [  # TERM, NO_COLOR, the line's row, whether the terminal has dim
            ("xterm-256color", None, coloured, True),
            ("xterm-256color", "", coloured, True),
            ("xterm-256color", "1", plain, True),
            ("ansi", None, coloured, False),  # colours, but no dim: no preview
            ("vt100", None, typed, False),  # no colours, no emphases, no dim
        ]
        for number, (term, no_colour, line, dim) in enumerate(cases):
            with self.subTest(term=term, no_colour=no_colour):
                environment = {"TERM": term}
                if no_colour is not None:
                    environment["NO_COLOR"] = no_colour
                pane = self.pane(f"colours{number}", environment=environment, width=60)
                pane.wait_for([">"])
                pane.type(typed)
                pane.wait_for(["> " + typed])
                rows = pane.tmux("capture-pane", "-p", "-e", "-t", pane.session).split("\n")
                self.assertEqual(rows[0].rstrip(), "> " + line)
                pane.steps(["<C-u>", "2*3"])
                pane.stays(["> 2*3"] + (["= 6"] if dim else []))
                rows = pane.tmux("capture-pane", "-p", "-e", "-t", pane.session).split("\n")
                if dim:
                    self.assertEqual(rows[1].rstrip(), "\x1b[2m= 6")
                pane.steps(["<C-u>", "Q", "<Enter>"])
                pane.wait_for(["> Q", "[exit 0]"])
                rows = pane.tmux("capture-pane", "-p", "-e", "-t", pane.session).split("\n")
                self.assertEqual(rows[:2], ["> Q", "[exit 0]"])

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_the_preview_at_the_bottom_row(self):
        # The screen scrolls once for the preview row, whatever is typed
        # after, and what is written after the line takes the row.
        pane = self.pane("preview-bottom", width=40)
        pane.wait_for([">"])
        for n in range(11):
            pane.type(f"{n};")
            pane.enter()
        pane.wait_for(["> 10;", "= 10", ">"], tail=True)
        self.assertEqual(pane.scrollback(), 0)
        screen = pane.screen()
        self.assertEqual(len(screen), 23)
        pane.type(";")
        pane.enter()
        pane.wait_for(["> ;", ">"], tail=True)
        self.assertEqual(len(pane.screen()), 24)  # the prompt on the bottom row
        pane.steps(["2*3"])
        pane.wait_for(["> 2*3", "= 6"], tail=True)
        self.assertEqual(pane.scrollback(), 1)
        pane.steps(["+1", "<Left>", "<BSpace>", "2", "<End>", "4"])
        pane.wait_for(["> 2*3214", "= 6428"], tail=True)
        self.assertEqual(pane.scrollback(), 1)
        pane.steps([";", "<Enter>"])
        pane.wait_for(["> 2*3214;", "= 6428", ">"], tail=True)
        self.assertEqual(pane.scrollback(), 2)  # the prompt's row, as without a preview
        history = pane.tmux("capture-pane", "-p", "-e", "-S", "-500", "-t", pane.session)
        self.assertNotIn("\x1b[2m", history)  # no preview left, on the screen or above it

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_the_preview_with_wrapped_and_long_lines(self):
        # A wrapped line has its preview below its last row, through a
        # resize; a paste past what a preview takes shows none, and nothing
        # of the preview is left on the screen or above it.
        pane = self.pane("preview-wrapped", width=40)
        pane.wait_for([">"])
        line = "1+" * 25 + "1"
        pane.type(line)
        shown = "> " + line
        pane.wait_for([shown[:40], shown[40:], "= 26"])
        pane.steps(["<width:30>"])
        pane.wait_for([shown[:30], shown[30:], "= 26"])
        pane.steps(["<width:40>"])
        pane.stays([shown[:40], shown[40:], "= 26"])
        pane.steps(["<paste:" + "+1" * 5000 + ">"])
        rows = [("> " + line + "+1" * 5000)[i:i + 40] for i in range(0, 10053, 40)]
        pane.wait_for(rows[-24:])
        history = pane.tmux("capture-pane", "-p", "-e", "-S", "-500", "-t", pane.session)
        self.assertNotIn("\x1b[2m", history)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_earlier_output_stays_after_resizes(self):
        # A line taller than the screen, narrowed and widened again: every
        # row above it stays, on the screen or in the scrollback.
        pane = Pane("tall", calculator_then_status(), {"TERM": "xterm-256color"}, 80, 10)
        self.addCleanup(pane.close)
        pane.wait_for([">"])
        pane.steps(["1;", "<Enter>", "2;", "<Enter>", "3;", "<Enter>"])
        earlier = ["> 1;", "= 1", "> 2;", "= 2", "> 3;", "= 3"]
        pane.wait_for(earlier + [">"])
        tall = "1+" * 234 + "1;"  # 470 characters
        pane.steps(["<paste:" + tall[:-1] + ">", ";"])
        pane.wait_for([("> " + tall)[400:]], tail=True)
        for width in (20, 80):
            pane.steps([f"<width:{width}>"])
            time.sleep(0.5)  # drawn again
        pane.steps(["<Enter>"])
        pane.wait_for(["= 235", ">"], tail=True)
        self.assertEqual(pane.everything()[:6], earlier)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_a_terminal_that_never_answers_where_the_cursor_is(self):
        # Asked once, after the first resize: an answer that comes late
        # leaves the search as it was, and no later resize asks again.
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(CALCULATOR, [CALCULATOR], {"TERM": "xterm", "PATH": os.environ["PATH"]})
        shown = b""

        def until(part, keys=b"", times=1):  # in what the line shows, its preview left out
            nonlocal shown
            os.write(fd, keys)
            deadline = time.monotonic() + WAIT
            while without_previews(shown).count(part) < times and time.monotonic() < deadline:
                if select.select([fd], [], [], 0.1)[0]:
                    shown += os.read(fd, 4096)
            self.assertGreaterEqual(without_previews(shown).count(part), times, shown[-300:])

        def editing():  # the next line has the terminal: keys are the editor's, not the terminal's
            deadline = time.monotonic() + WAIT
            while termios.tcgetattr(fd)[3] & termios.ICANON and time.monotonic() < deadline:
                time.sleep(0.01)

        def resize(columns):
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))

        try:
            until(b"> ")
            until(b"= 12\r\n", b"12;\r")
            editing()  # the next line's
            until(b"12;", b"\x121", times=2)  # found
            resize(70)
            until(b"\x1b[6n")
            time.sleep(0.7)  # past any wait for it
            until(b"`12': 12;", b"\x1b[5;1R2")  # still searching
            until(b"= 12\r\n", b"\r", times=2)
            editing()
            for columns in (60, 50):
                resize(columns)
                time.sleep(0.2)
                until(b"7", b"7")
            until(b"= 77\r\n", b";\r")
            self.assertEqual(shown.count(b"\x1b[6n"), 1)
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)

    @unittest.skipUnless(EDITING, "a build with line editing")
    @unittest.skipIf(shutil.which("strace") is None, "no strace (./scripts/deps.sh terminal)")
    def test_a_paste_is_drawn_once_it_has_arrived(self):
        # 200,000 characters pasted at once: drawn while no more input
        # waits, not echoed byte by byte.
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            line = "+".join(["1"] * 100000) + ";\r"
            environment = {"TERM": "xterm", "PATH": os.environ["PATH"]}
            if SANITIZED:  # the leak check cannot run under ptrace
                environment["ASAN_OPTIONS"] = "detect_leaks=0"
            shown, status = at_terminal(
                # Only the writes stop the program (seccomp): a stop at each
                # of its 200,000 reads would take seconds.
                [shutil.which("strace"), "-f", "--seccomp-bpf", "-e", "trace=write", "-o", trace,
                 CALCULATOR],
                line.encode() + b"Q\r", env=environment)
            self.assertEqual(status, 0, shown[-300:])
            self.assertIn(b"\r\n= 100000\r\n", shown)
            with open(trace) as f:
                writes = sum(1 for entry in f if " write(1," in entry)
            self.assertLess(writes, 2000)

    @unittest.skipUnless(EDITING, "a build with line editing")
    def test_bracketed_paste_off_at_every_way_out(self):
        # On while a line is edited, off after Q, Ctrl-D, Ctrl-Z and a fatal
        # signal.
        environment = {"TERM": "xterm", "PATH": os.environ["PATH"]}
        for keys in (b"Q\r", b"1\x7f\x04", b"1\x1a"):
            with self.subTest(keys=keys):
                shown, _ = at_terminal([CALCULATOR], keys + (b"\x7fQ\r" if b"\x1a" in keys else b""),
                                       env=environment)
                self.assertIn(b"\x1b[?2004h", shown)
                self.assertTrue(shown.rsplit(b"\x1b[?2004", 1)[1].startswith(b"l"), shown[-200:])
        status, shown = signalled_while_editing(signal.SIGTERM, with_output=True)
        self.assertEqual(status, -signal.SIGTERM)
        self.assertTrue(shown.rsplit(b"\x1b[?2004", 1)[1].startswith(b"l"), shown[-200:])


def ready():
    for tool in ["tmux"] + (["rlwrap"] if RLWRAP else []):
        if shutil.which(tool) is None:
            return f"no {tool} (./scripts/deps.sh {'rlwrap' if tool == 'rlwrap' else 'terminal'})"
    if EDITING and not trusted_chain(os.path.dirname(os.path.abspath(CALCULATOR))):
        return (f"the folder of {CALCULATOR} or one above it is writable by others, "
                "so its line editor is refused")
    return None


if __name__ == "__main__":
    entries.main(ready)
