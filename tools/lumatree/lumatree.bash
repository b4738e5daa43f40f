# bash completion for lumatree(1): command names, each command's options and the values they
# take, and operands: list files (*.lst in any case) and the directories that lead to them, and
# any file for pack to catalogue.
#
# It needs nothing but bash (4.3 or later). When the bash-completion package is loaded, its _init_completion
# reads the command line instead, which adds what it knows (redirections, variables).

# What lumatree takes, as "lumatree --help" and "lumatree help COMMAND" print it; the test of this
# file compares them with the program's own help.
#
# An option is LONG[,SHORT][=VALUE], VALUE saying what its value completes to: file, dir, a choice
# of words (a|b), or any (nothing to offer). An option without =VALUE is a flag.
_lumatree_commands='pack list extract delete configure find duplicates info install-doublecmd help'
_lumatree_global_options='--module=file --help,-h --version'
# declare -g: the bash-completion package sources this file inside a function.
declare -gA _lumatree_command_options=(
  [pack]='--directory,-C=dir --subpath=any'
  [list]='--json --csv'
  [extract]='--dest,-d=dir'
  [delete]=''
  [configure]=''
  [find]='--case --path --regex --type=f|d --size=any --newer=any --older=any --in-archives
          --no-archives --json --csv --count'
  [duplicates]='--by=name|size --min-size=any --case --json'
  [info]='--json'
  [install-doublecmd]='--config-dir=dir --remove'
  [help]=''
)
# Each command's operands in order; the last one repeats when it ends in "...". list: list files
# and directories; path: any file or directory; command: a command name; text: nothing to offer
# (patterns, entries inside a list).
declare -gA _lumatree_command_operands=(
  [pack]='list path...'
  [list]='list'
  [extract]='list text...'
  [delete]='list text...'
  [configure]=''
  [find]='text list...'
  [duplicates]='list...'
  [info]='list...'
  [install-doublecmd]=''
  [help]='command'
)

# Sets REPLY to what the value of option $1 completes to ("" for a flag), looking among the
# options $2. Fails for a word that is none of them.
_lumatree_option_value() {
  local word=$1 option name
  local -a options names
  read -d '' -ra options <<<"$2"
  for option in "${options[@]}"; do
    IFS=, read -ra names <<<"${option%%=*}"
    for name in "${names[@]}"; do
      if [[ $name == "$word" ]]; then
        REPLY=
        [[ $option == *=* ]] && REPLY=${option#*=}
        return 0
      fi
    done
  done
  return 1
}

# The words of the command line and the index of the one being completed, in words and cword.
# Bash splits words at the characters of COMP_WORDBREAKS ("--by=size" is three words); lumatree
# reads them whole, so they are joined again.
_lumatree_read_words() {
  local i word joining=false
  words=()
  cword=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    if ((i > 0)) && [[ $word =~ ^[=:]+$ ]]; then
      words[${#words[@]} - 1]+=$word
      joining=true
    elif $joining; then
      words[${#words[@]} - 1]+=$word
      joining=false
    else
      words+=("$word")
    fi
    # The cursor after "--by=" stands on the "=": the word completed is the joined one.
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
}

# Sets REPLY to the word $1 as the shell will read it: its opening quote and its backslashes taken
# out, as far as a word being typed has them.
_lumatree_dequote() {
  local word=$1 out='' escapes='?' i c
  case $word in
    \'*)
      REPLY=${word#\'}
      return
      ;;
    \"*)
      word=${word#\"}
      escapes='[\"$`\\]'
      ;;
  esac
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    # shellcheck disable=SC2053 # $escapes is a pattern
    if [[ $c == \\ && ${word:i+1:1} == $escapes ]]; then
      ((i++))
      c=${word:i:1}
    fi
    out+=$c
  done
  REPLY=$out
}

# Adds to COMPREPLY what a value or operand of kind $1 completes to from $2.
_lumatree_complete_kind() {
  local kind=$1 cur=$2 candidate path
  local -a found
  case $kind in
    file | path)
      compopt -o filenames 2>/dev/null
      mapfile -t found < <(compgen -f -- "$cur")
      COMPREPLY+=("${found[@]}")
      ;;
    dir)
      compopt -o filenames 2>/dev/null
      mapfile -t found < <(compgen -d -- "$cur")
      COMPREPLY+=("${found[@]}")
      ;;
    list)
      compopt -o filenames 2>/dev/null
      mapfile -t found < <(compgen -f -- "$cur")
      for candidate in "${found[@]}"; do
        path=$candidate
        [[ $path == \~* ]] && path=$HOME${path#\~}
        # Directories lead to lists; of the files, only lists.
        if [[ -d $path || ${candidate,,} == *.lst ]]; then COMPREPLY+=("$candidate"); fi
      done
      ;;
    command)
      # The commands that have a help of their own: all but help.
      local -a commands
      read -d '' -ra commands <<<"$_lumatree_commands"
      for candidate in "${commands[@]}"; do
        [[ $candidate != help && $candidate == "$cur"* ]] && COMPREPLY+=("$candidate")
      done
      ;;
    *'|'*)
      mapfile -t found < <(compgen -W "${kind//|/ }" -- "$cur")
      COMPREPLY+=("${found[@]}")
      ;;
  esac
}

_lumatree() {
  # prev is set by _init_completion; local so that it does not leak.
  # shellcheck disable=SC2034
  local cur prev words cword
  # The user's own IFS would split the lists above differently.
  local IFS=$' \t\n'
  COMPREPLY=()
  if declare -F _init_completion >/dev/null; then
    _init_completion -n =: || return
  else
    _lumatree_read_words
    cur=${words[cword]}
  fi

  # Which command the line holds, and how many of its operands stand before the cursor. The
  # program knows every command's options before the command name, so a value is never taken
  # for it: "lumatree -d out extract".
  local every="$_lumatree_global_options ${_lumatree_command_options[*]}"
  local command='' operands=0 ended=false takes_value=false i word
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if $takes_value; then
      takes_value=false
    elif ! $ended && [[ $word == -- ]]; then
      ended=true
    elif ! $ended && [[ $word == -?* ]]; then
      [[ $word != *=* ]] && _lumatree_option_value "$word" "$every" && [[ $REPLY ]] &&
        takes_value=true
    elif [[ -z $command ]]; then
      command=$word
    else
      ((operands++))
    fi
  done

  # The options the command takes; before the command name, those of any command may stand. A
  # word that is no command (a typo) has none of its own.
  local known=false own='' takes="$every"
  if [[ $command ]]; then
    [[ " $_lumatree_commands " == *" $command "* ]] && known=true
    $known && own=${_lumatree_command_options[$command]}
    takes="$_lumatree_global_options $own"
  fi

  # What the word completes to, and the part of it that the completions begin with.
  local kind='' typed=$cur prefix=''
  if $takes_value; then
    _lumatree_option_value "${words[cword - 1]}" "$takes" && kind=$REPLY
  elif ! $ended && [[ $cur == --*=* ]]; then
    _lumatree_option_value "${cur%%=*}" "$takes" && kind=$REPLY
    prefix=${cur%%=*}=
    typed=${cur#*=}
  elif ! $ended && [[ $cur == -* ]]; then
    local option
    local -a options names
    read -d '' -ra options <<<"$_lumatree_global_options $own"
    for option in "${options[@]}"; do
      IFS=, read -ra names <<<"${option%%=*}"
      mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
    done
    return 0
  elif [[ -z $command ]]; then
    local -a commands
    read -d '' -ra commands <<<"$_lumatree_commands"
    mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
    return 0
  else
    $known || return 0
    local -a kinds
    read -d '' -ra kinds <<<"${_lumatree_command_operands[$command]}"
    if ((operands < ${#kinds[@]})); then
      kind=${kinds[operands]}
    elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
      kind=${kinds[-1]}
    fi
    kind=${kind%...}
  fi
  [[ $kind ]] || return 0

  _lumatree_dequote "$typed"
  typed=$REPLY
  _lumatree_complete_kind "$kind" "$typed"

  # The shell replaces only what follows the last word break in the word (in "--by=s", the "s"),
  # so the completions must not repeat what stands before it.
  COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
  local whole=$prefix$typed
  for ((i = ${#whole} - 1; i >= 0; i--)); do
    if [[ ${whole:i:1} == [=:] && $COMP_WORDBREAKS == *"${whole:i:1}"* ]]; then
      COMPREPLY=("${COMPREPLY[@]#"${whole:0:i+1}"}")
      break
    fi
  done
  return 0
}

complete -F _lumatree lumatree
