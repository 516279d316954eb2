function v = version()
    % v = fenwick.version() gives the version of the library the package reads with (libtiller), which is the
    % project's one version (MAJOR.MINOR.PATCH, as tiller_version() gives it), which every release file carries.
    v = fenwick_mex('version');
end
