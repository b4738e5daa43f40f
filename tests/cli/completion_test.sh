#!/usr/bin/env bash
# The bash completion of lumatree (tools/lumatree/lumatree.bash):
#  - what it offers for a table of command lines in a folder holding a.lst, B.LST, notes.txt and
#    sub/ (with sub/c.Lst and sub/k=v.lst), once in plain bash and once with the bash-completion
#    package loaded, which sources completions inside a function;
#  - that its commands, each command's options (long, short, with or without a value, the words
#    of a choice) and the number of each command's operands are those that the program's own
#    help prints.
# Environment: LUMATREE_BINARY, the lumatree binary; LUMATREE_COMPLETION, the completion file
# (default: the one in this tree).
# shellcheck disable=SC2154 # the _lumatree_ lists come from the completion file
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
completion=$(realpath "${LUMATREE_COMPLETION:-$here/../../tools/lumatree/lumatree.bash}")
binary=$(realpath "${LUMATREE_BINARY:?set LUMATREE_BINARY to the lumatree binary}")
bash_completion=/usr/share/bash-completion/bash_completion

failed=false
fail() {
  echo "FAIL: $*"
  failed=true
}

# Lines as one line, for messages.
joined() {
  tr '\n' ' ' <<<"$1" | sed 's/ *$//'
}

# The command line $1 (the cursor at its end) split into COMP_WORDS as bash splits it: at blanks,
# and at '=' and ':', which become words of their own.
set_command_line() {
  local line=$1 word
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  for word in $line; do
    while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
      [[ ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      word=${BASH_REMATCH[3]}
    done
    [[ $word ]] && COMP_WORDS+=("$word")
  done
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# compopt works only while bash itself completes; here it records what was asked.
compopt() {
  [[ $* == *'-o filenames'* ]] && wants_filenames=true
  return 0
}

# What completing $1 shows, sorted: with "-o filenames" bash marks directories with a '/'.
completions_of() {
  local reply
  wants_filenames=false
  set_command_line "$1"
  _lumatree
  for reply in "${COMPREPLY[@]}"; do
    if $wants_filenames && [[ -d $reply ]]; then reply+=/; fi
    printf '%s\n' "$reply"
  done | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

check_completions() {
  local mode=$1 line expected got
  local -a cases=(
    'lumatree |configure delete duplicates extract find help info install-doublecmd list pack'
    'lumatree --module x |configure delete duplicates extract find help info install-doublecmd list pack'
    'lumatree -d out ex|extract'
    'lumatree --module=x l|list'
    'lumatree -d |sub/'
    'lumatree --module |B.LST a.lst notes.txt sub/'
    'lumatree --module=|B.LST a.lst notes.txt sub/'
    'lumatree help f|find'
    'lumatree help |configure delete duplicates extract find info install-doublecmd list pack'
    'lumatree find --|--case --count --csv --help --in-archives --json --module --newer --no-archives --older --path --regex --size --type --version'
    'lumatree pack -|--directory --help --module --subpath --version -C -h'
    'lumatree -|--help --module --version -h'
    'lumatree find --type |d f'
    'lumatree find --type=|d f'
    'lumatree duplicates --by |name size'
    'lumatree duplicates --by=s|size'
    'lumatree list |B.LST a.lst sub/'
    'lumatree list s|sub/'
    'lumatree list sub/|sub/c.Lst sub/k=v.lst'
    'lumatree list sub/k=|v.lst'
    'lumatree list --json |B.LST a.lst sub/'
    'lumatree list a.lst --j|--json'
    'lumatree info a.lst |B.LST a.lst sub/'
    'lumatree find x |B.LST a.lst sub/'
    'lumatree find -- -x |B.LST a.lst sub/'
    'lumatree duplicates |B.LST a.lst sub/'
    'lumatree pack |B.LST a.lst sub/'
    'lumatree pack out.lst |B.LST a.lst notes.txt sub/'
    'lumatree pack out.lst a.lst |B.LST a.lst notes.txt sub/'
    'lumatree pack -C |sub/'
    'lumatree pack --directory=|sub/'
    'lumatree extract a.lst -d |sub/'
    'lumatree install-doublecmd --config-dir |sub/'
    'lumatree find |'
    'lumatree find -- |'
    'lumatree extract a.lst |'
    'lumatree pack --subpath |'
    'lumatree find --size |'
    'lumatree configure |'
    'lumatree frob |'
    'lumatree frob -|--help --module --version -h'
  )
  for case in "${cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    got=$(completions_of "$line")
    [[ $got == "$expected" ]] || fail "$mode: '$line' completes to '$got', not '$expected'"
  done
}

# Each block of options in a help text, as "LONG[,SHORT][=VALUE]" lines, sorted: $2 is the
# heading that opens the block.
options_in_help() {
  awk -v heading="$2" '
    $0 == heading { inside = 1; next }
    inside && $0 == "" { exit }
    inside {
      sub(/^ +/, "")
      split($0, parts, /  +/)
      label = parts[1]
      short = ""
      if (label ~ /^-[^-], /) { short = substr(label, 1, 2); label = substr(label, 5) }
      n = index(label, " ")
      long = n ? substr(label, 1, n - 1) : label
      value = n ? substr(label, n + 1) : ""
      print long (short != "" ? "," short : "") (value != "" ? "=" value : "")
    }' <<<"$1" | LC_ALL=C sort
}

# The same of the completion's options: a value is shown as the help shows it, a choice as its
# words and any other kind as VALUE, which must then stand for a word in the help.
options_in_completion() {
  local option
  local -a options
  read -d '' -ra options <<<"$1"
  for option in "${options[@]}"; do
    case $option in
      *=*'|'*) echo "$option" ;;
      *=*) echo "${option%%=*}=VALUE" ;;
      *) echo "$option" ;;
    esac
  done | LC_ALL=C sort
}

# The help's values, with every value that is not a choice of words shown as VALUE.
values_as_kinds() {
  sed -E '/=[^|]*$/ s/=.*/=VALUE/'
}

# How many operands a usage line's operands take, and whether the last repeats: "2+" for
# "LIST NAME...".
operand_shape() {
  local operands=$1 count=0 repeats=''
  operands=${operands//'LIST | DIR'/LIST}
  local word
  local -a words
  read -ra words <<<"$operands"
  for word in "${words[@]}"; do
    count=$((count + 1))
    [[ $word == *...* ]] && repeats=+
  done
  echo "$count$repeats"
}

check_against_help() {
  local help command usage want got
  if ! help=$("$binary" --help); then
    fail "$binary --help failed"
    return
  fi
  want=$(awk '/^Commands:$/ { inside = 1; next } inside && $0 == "" { exit } inside { print $1 }' \
    <<<"$help" | LC_ALL=C sort)
  got=$(tr ' ' '\n' <<<"$_lumatree_commands" | LC_ALL=C sort)
  [[ $got == "$want" ]] ||
    fail "the completion's commands are $(joined "$got"); lumatree --help lists $(joined "$want")"

  want=$(options_in_help "$help" 'Options for every command:' | values_as_kinds)
  got=$(options_in_completion "$_lumatree_global_options")
  [[ $got == "$want" ]] ||
    fail "the completion's global options are $(joined "$got");" \
      "lumatree --help lists $(joined "$want")"

  for command in "${!_lumatree_command_options[@]}" "${!_lumatree_command_operands[@]}"; do
    [[ " $_lumatree_commands " == *" $command "* ]] ||
      fail "the completion has options or operands for $command, which it does not complete"
  done
  local -a commands
  read -ra commands <<<"$_lumatree_commands"
  for command in "${commands[@]}"; do
    [[ ${_lumatree_command_options[$command]+set} && ${_lumatree_command_operands[$command]+set} ]] ||
      fail "the completion has no options or no operands for $command"
    if [[ $command == help ]]; then
      # help is no command of the table: its usage is in the overview.
      usage=$(awk '$1 == "help" { sub(/^ +help /, ""); sub(/  .*/, ""); print }' <<<"$help")
      want=''
    else
      if ! usage=$("$binary" help "$command"); then
        fail "lumatree help $command failed"
        continue
      fi
      want=$(options_in_help "$usage" 'Options:' | values_as_kinds)
      usage=$(sed -n '1 { s/^usage: lumatree [^ ]*//; s/^ \[OPTIONS\]//; p }' <<<"$usage")
    fi
    got=$(options_in_completion "${_lumatree_command_options[$command]}")
    [[ $got == "$want" ]] ||
      fail "the completion's options of $command are $(joined "$got");" \
        "its help lists $(joined "$want")"
    want=$(operand_shape "$usage")
    got=$(operand_shape "${_lumatree_command_operands[$command]}")
    [[ $got == "$want" ]] ||
      fail "the completion's operands of $command ('${_lumatree_command_operands[$command]}')" \
        "do not match its usage ('$usage')"
  done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sub"
touch "$scratch/a.lst" "$scratch/B.LST" "$scratch/notes.txt" "$scratch/sub/c.Lst" \
  "$scratch/sub/k=v.lst"
cd "$scratch" || exit 1

# Plain bash: nothing but the completion file.
(
  # shellcheck source=/dev/null
  source "$completion"
  declare -F _init_completion >/dev/null && fail "plain bash has _init_completion"
  check_completions 'plain bash'
  check_against_help
  ! $failed
) || failed=true

# With the bash-completion package, which sources a command's completion inside a function.
if [[ -f $bash_completion ]]; then
  (
    # shellcheck source=/dev/null
    source "$bash_completion"
    load() {
      # shellcheck source=/dev/null
      source "$completion"
    }
    load
    declare -F _init_completion >/dev/null || fail "bash-completion did not load"
    check_completions 'with bash-completion'
    ! $failed
  ) || failed=true
else
  echo "bash-completion is not installed: the completion is checked in plain bash only"
fi

$failed && exit 1
echo "the completion agrees with lumatree"
