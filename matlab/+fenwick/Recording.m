classdef Recording < handle
    % fenwick.Recording  An open PatchMaster recording or Pulse data set; fenwick.open gives one.
    %
    %   rec = fenwick.open('cell1.dat');
    %   rec.tree                          groups > series > sweeps > traces, as struct arrays
    %   x = rec.load(g, s, w, t)          trace t of sweep w of series s of group g, a column of doubles
    %   X = rec.load(g, s, [], t)         every sweep of the series: a matrix of sweeps x samples
    %   rec.close()                       or clear rec
    %
    % Positions count from 1. Values are exactly those of the C library (libtiller), in the units the recording
    % stores (rec.tree(g).series(s).sweeps(w).traces(t).y_unit: 'A', 'V', ...). Failures are errors with the
    % identifiers fenwick:<status> for the library's (fenwick:GROUP_INDEX, fenwick:DATA_FILE_OPEN, ...) and
    % fenwick:badIndex, fenwick:badArgument and fenwick:closed for the package's own.
    %
    % Methods: load, times, stored, stimulus, segments, markers, table, close. See also fenwick.open,
    % fenwick.table, fenwick.units.

    properties (SetAccess = private)
        path = ''              % the file name given to fenwick.open
        file_name = ''         % its base name ('cell1.dat')
        stored_file_name = ''  % the data file's name as the recording stores it (at most 14 characters)
        format = ''            % 'PATCHMASTER_BUNDLE', 'PATCHMASTER_FILES' or 'PULSE'
        library = ''           % 'fenwick' (PatchMaster) or 'halyard' (Pulse)
        version = 0            % the pulse tree's version number (PatchMaster: 9 or more; Pulse: 8 or less)
        program = ''           % version text of the program that wrote it ('v2x90.5, 09-Apr-2019'); '' for none
        program_version = []   % the same as numbers ([2 90 5]); [] where the text has none
        time = NaN             % start of the first sweep, as a MATLAB day number (datestr(rec.time)); NaN without
        seconds = NaN          % the same start as stored: seconds since 1990-01-01 on the recording's clock
        stimulation_count = 0  % stimulation records of the stimulus tree
    end

    properties (Dependent)
        % 1 x groups struct array: each group's series, each series' sweeps, each sweep's traces, with the
        % parameters of the Python package's objects by the same names (fenwick.units() gives their units)
        tree
        closed  % true once closed
    end

    properties (Access = private, Transient)
        id = 0        % the gateway's id of the open recording; 0 once closed
        cached = []   % the tree, made on first use
    end

    methods
        function rec = Recording(path)
            % fenwick.Recording(path) opens a recording; fenwick.open(path) does the same.
            if isa(path, 'string'), path = char(path); end
            [id, columns] = fenwick_mex('open', path);
            rec.id = id;
            info = structs(columns, {});
            rec.path = path;
            [~, name, extension] = fileparts(path);
            rec.file_name = [name, extension];
            rec.stored_file_name = info.stored_file_name;
            rec.format = info.format;
            rec.library = info.library;
            rec.version = info.version;
            rec.program = info.program;
            found = regexp(info.program, '^v?(\d+)x(\d+)(?:\.(\d+))?', 'tokens', 'once');
            if ~isempty(found)
                numbers = str2double(found(~cellfun(@isempty, found)));
                rec.program_version = numbers(:)';
            end
            rec.time = info.time;
            rec.seconds = info.seconds;
            rec.stimulation_count = info.stimulation_count;
        end

        function close(rec)
            % rec.close() closes the recording's files; closing twice does nothing.
            fenwick_mex('close', rec.id);
            rec.id = 0;
            rec.cached = [];
        end

        function delete(rec)
            if rec.id ~= 0, fenwick_mex('close', rec.id); end
        end

        function value = get.closed(rec)
            value = rec.id == 0;
        end

        function value = get.tree(rec)
            if isempty(rec.cached), rec.cached = tree_of(fenwick_mex('tree', rec.open_id())); end
            value = rec.cached;
        end

        function x = load(rec, g, s, w, t, varargin)
            % x = rec.load(g, s, w, t) loads trace t of sweep w of series s of group g: a column of doubles in the
            % trace's unit (y_unit), exactly as the C library gives them.
            % X = rec.load(g, s, [], t) loads the trace of every sweep of the series: a matrix with one row per
            % sweep (sweeps x samples); rows of shorter sweeps, and of sweeps without the trace, end in NaN.
            % Options, as name-value pairs:
            %   'start', n        the first sample, from 1 (default 1)
            %   'count', m        samples from there (default Inf: to the end of each sweep)
            %   'compression', c  average blocks of c samples (default 1), from the first sample loaded
            %   'factor', f       multiply every value by f (default 1), within the library's exact scaling
            o = struct('start', 1, 'count', Inf, 'compression', 1, 'factor', 1);
            if ~isempty(varargin), o = options(o, varargin); end
            x = fenwick_mex('load', rec.open_id(), g, s, w, t, o.start, o.count, o.compression, o.factor);
        end

        function x = times(rec, g, s, w, t, varargin)
            % x = rec.times(g, s, w, t) gives the time of each value that rec.load(g, s, w, t) gives, in seconds
            % from the start of the sweep (x_start + (k - 1) * x_interval for sample k; with compression, the time
            % of each block's first sample), exactly as the C library gives them; w = [] gives a matrix as load
            % does. Options: 'start', 'count' and 'compression' as in load, and 'timeBase' for time zero: 'sweep'
            % (default), 'series' or 'group' (the start of its first sweep), 'recording' (of the recording's).
            o = struct('start', 1, 'count', Inf, 'compression', 1, 'timeBase', 'sweep');
            if ~isempty(varargin), o = options(o, varargin); end
            x = fenwick_mex('times', rec.open_id(), g, s, w, t, o.start, o.count, o.compression, ...
                            time_base(o.timeBase));
        end

        function x = stored(rec, g, s, w, t, varargin)
            % x = rec.stored(g, s, w, t) gives the trace's samples as stored, unscaled: int16, int32, single or
            % double as the trace's sample_format says (a value is x * data_scale). Options 'start', 'count'.
            o = struct('start', 1, 'count', Inf);
            if ~isempty(varargin), o = options(o, varargin); end
            x = fenwick_mex('stored', rec.open_id(), g, s, w, t, o.start, o.count);
        end

        function x = stimulus(rec, g, s, w, channel)
            % x = rec.stimulus(g, s, w, channel) is the command of stimulus channel `channel` (default 1) in
            % sweep w, as the library rebuilds it from the stimulus tree: one value per sample of the sweep's
            % first trace, in the unit the stimulus stores (volts for a voltage clamp's command). w = [] gives a
            % matrix of sweeps x samples. A trace's stimulus_channel names the channel that drove it.
            if nargin < 5, channel = 1; end
            x = fenwick_mex('stimulus', rec.open_id(), g, s, w, channel);
        end

        function x = segments(rec, g, s, w, channel)
            % x = rec.segments(g, s, w, channel) gives the segments of stimulus channel `channel` (default 1) in
            % sweep w, stored or not: a struct array (segments x 1) with start and duration (s), segment_class
            % ('constant' or 'ramp'), level_start and level_end (the stimulus' unit), stored (whether the traces
            % record it), first_sample (from 1, at the sweep's sampling interval) and sample_count. The sweep's
            % stimulus_channels (rec.tree) say what each channel is.
            if nargin < 5, channel = 1; end
            x = structs(fenwick_mex('segments', rec.open_id(), g, s, w, channel), {})';
        end

        function x = markers(rec, g, s, w, varargin)
            % x = rec.markers(g, s, w) gives the sweep's 4 marker times, rec.markers(g, s, w, t) the trace's 10, in
            % seconds from the time zero of the option 'timeBase': 'recording' (default), 'group' or 'series' (the
            % start of its first sweep), or 'sweep' (the times as stored, from the sweep's start). A marker that is
            % not set is 0. Pulse data sets store no markers (fenwick:NOT_SUPPORTED).
            t = [];
            if mod(numel(varargin), 2) == 1, t = varargin{1}; varargin = varargin(2:end); end
            o = struct('timeBase', 'recording');
            if ~isempty(varargin), o = options(o, varargin); end
            x = fenwick_mex('markers', rec.open_id(), g, s, w, t, time_base(o.timeBase));
        end

        function rows = table(rec)
            % rows = rec.table() has one row per trace of every sweep (fenwick.table(rec) gives the same): a
            % table where MATLAB has the class, else (Octave) a struct array of traces x 1.
            columns = fenwick_mex('table', rec.open_id());
            if exist('struct2table') == 2
                rows = struct2table(structfun(@column_values, columns, 'UniformOutput', false));
            else
                rows = structs(columns, {})';
            end
        end

        function disp(rec)
            if rec.id == 0
                fprintf('  fenwick.Recording %s (closed)\n', rec.path);
            else
                fprintf('  fenwick.Recording %s (%s, %s)\n', rec.path, rec.library, rec.format);
            end
        end
    end

    methods (Access = private)
        function id = open_id(rec)
            % The gateway's id, or fenwick:closed.
            id = rec.id;
            if id == 0, error('fenwick:closed', 'the recording %s is closed', rec.path); end
        end
    end
end

% ---- The gateway's columns (matlab/mex_columns.c): one per field, made into struct arrays here

function values = column_values(column)
    % The n values of a column as an n x 1 cell (texts, vectors) or array (numbers, logicals).
    if iscell(column)
        lengths = column{2};
        if isempty(lengths), values = cell(0, 1); else values = mat2cell(column{1}, 1, lengths')'; end
    elseif size(column, 2) ~= 1
        values = mat2cell(column', size(column, 2), ones(1, size(column, 1)))';
    else
        values = column;
    end
end

function s = structs(columns, children)
    % The 1 x n struct array of the columns, with the children (pairs of a field's name and a 1 x n cell) after.
    names = fieldnames(columns);
    pairs = cell(1, 2 * numel(names));
    for k = 1:numel(names)
        values = column_values(columns.(names{k}));
        if ~iscell(values), values = num2cell(values); end
        pairs{2 * k - 1} = names{k};
        pairs{2 * k} = reshape(values, 1, []);
    end
    s = struct(pairs{:}, children{:});
end

function parts = split(s, counts)
    % A struct array of all children in order, cut into the children of each element (counts(k) of element k).
    parts = mat2cell(s, 1, reshape(counts, 1, []));
end

function groups = tree_of(levels)
    % The tree of the gateway's levels: each level's struct array, cut into the children of the level above.
    channels = split(structs(levels.channels, {}), levels.channel_counts);
    traces = split(structs(levels.traces, {}), levels.trace_counts);
    sweeps = structs(levels.sweeps, {'stimulus_channels', channels, 'traces', traces});
    series = structs(levels.series, {'sweeps', split(sweeps, levels.sweep_counts)});
    groups = structs(levels.groups, {'series', split(series, levels.series_counts)});
end

% ---- Options

function o = options(o, pairs)
    % Name-value pairs into the fields of o (names as o has them, in any case).
    if mod(numel(pairs), 2) ~= 0
        error('fenwick:badArgument', 'options come in pairs of a name and a value');
    end
    names = fieldnames(o);
    for k = 1:2:numel(pairs)
        name = pairs{k};
        if isa(name, 'string'), name = char(name); end
        match = [];
        if ischar(name), match = find(strcmpi(names, name)); end
        if isempty(match)
            error('fenwick:badArgument', 'unknown option %s: the options are %s', disp_name(name), ...
                  strjoin(names', ', '));
        end
        o.(names{match}) = pairs{k + 1};
    end
end

function text = disp_name(name)
    if ischar(name), text = ['''', name, '''']; else text = ['of class ', class(name)]; end
end

function code = time_base(name)
    % Tiller's code of a time base.
    if isa(name, 'string'), name = char(name); end
    code = find(strcmpi(name, {'recording', 'group', 'series', 'sweep'})) - 1;
    if ~ischar(name) || isempty(code)
        error('fenwick:badArgument', 'timeBase must be ''recording'', ''group'', ''series'' or ''sweep''');
    end
end
